/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * What is added to the latency a sound server tells, for a sink that says it
 * plays sooner (or later) than it does: the same for every sink, as --offset
 * gives it, or each sink's own, by its name.
 */
#ifndef LATENCY_OFFSETS_H
#define LATENCY_OFFSETS_H

#include <map>
#include <string>


struct LatencyOffsets {
	// One offset for every sink, in seconds, when fixed.
	bool fixed = false;
	double seconds = 0;
	std::map<std::string, double> bySink;

	double For(const std::string& sink) const
	{
		if (fixed)
			return seconds;
		auto found = bySink.find(sink);
		return found != bySink.end() ? found->second : 0;
	}
};

#endif // LATENCY_OFFSETS_H
