/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "commands/Commands.h"

#include <math.h>
#include <stdio.h>

#include <DisplayText.h>

#include "addons/AddOnHost.h"
#include "addons/AddOnProbe.h"
#include "analysis/SpectrumAnalyzer.h"
#include "output/StyleNames.h"
#include "output/TerminalTraits.h"
#include "validate/PanelProbe.h"


namespace {

// A spectrum that rises evenly across the bands, from nothing in the lowest
// to the top of the scale from the first bin of the highest on: each bin at
// the share of its ceiling that its band position gives, so that a style
// shows its glyphs in order from left to right.
void
MakeRisingSweep(uint16* magnitudes, int32 count)
{
	const float lowest = sqrtf(7.0f);
	const float highest = sqrtf(7.0f + 2.0f * 228.0f);
	for (int32 bin = 0; bin < count; bin++) {
		float share = (sqrtf(7.0f + 2.0f * bin) - lowest) / (highest - lowest);
		if (share > 1.0f)
			share = 1.0f;
		magnitudes[bin] = (uint16)lroundf(SpectrumAnalyzer::Ceiling(bin) * share);
	}
}


size_t
CharacterCount(const std::string& text)
{
	size_t count = 0;
	for (unsigned char c : text) {
		if ((c & 0xc0) != 0x80)
			count++;
	}
	return count;
}


struct StyleLine {
	std::string name;
	std::string sweep;
};

} // namespace


// Each style the add-on's panel offers, drawn by the add-on itself: made anew
// with that style and the bargraph alone in the title, in memory, so that no
// stored setting changes what is shown or is changed by it.
int
RunStyles(const Options& options)
{
	bool failed = false;
	ProblemReporter fail = [&failed](const std::string& name, const std::string& reason) {
		failed = true;
		Report(name, reason);
	};
	std::string path = FindNamedAddOn(AddOnFolder(options), options.addOnName, Report, fail);
	if (path.empty())
		return kExitFailed;

	AddOnHost host(path);
	std::string reason;
	if (!host.Load(&reason)) {
		Report(path, reason);
		return kExitFailed;
	}
	std::string name = host.descriptor->name;
	if (host.Create() == nullptr) {
		Report(options.addOnName, "the add-on makes no instance");
		return kExitFailed;
	}
	PanelSnapshot panel;
	bool hasPanel = SnapshotPanel(host.Ops(), &panel);
	host.Destroy();
	if (!hasPanel || panel.radioLabels.empty()) {
		Report(options.addOnName, "the add-on's panel offers no styles");
		return kExitFailed;
	}

	MakeRisingSweep(host.magnitudes, SpectrumAnalyzer::kMagnitudeCount);
	std::vector<StyleLine> lines;
	size_t nameWidth = 0;
	for (size_t style = 0; style < panel.radioLabels.size(); style++) {
		host.settings.stored[name] = BargraphOnlySettings((int32)style);
		if (host.Create() == nullptr) {
			Report(options.addOnName, "the add-on makes no instance");
			return kExitFailed;
		}
		// A song change asks for a title on the next block, even a blank one.
		host.FileChange("sweep");
		short samples[2] = {};
		host.Filter(samples, 1, 2);
		StyleLine line;
		line.name = StyleName(panel.radioLabels[style].c_str());
		line.sweep = DisplayText(host.Title().c_str());
		host.Destroy();
		nameWidth = std::max(nameWidth, CharacterCount(line.name));
		lines.push_back(line);
	}

	bool ascii = !ReadTerminalTraits().utf8;
	for (size_t style = 0; style < lines.size(); style++) {
		StyleLine& line = lines[style];
		if (ascii) {
			ToAsciiStandIns(&line.name);
			ToAsciiStandIns(&line.sweep);
		}
		std::string padding(nameWidth - CharacterCount(line.name), ' ');
		printf("%2d  %s%s  [%s]\n", (int)style, line.name.c_str(), padding.c_str(),
			line.sweep.c_str());
	}
	return failed ? kExitFailed : 0;
}
