/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The player reads settings files that anything may have written. Whatever
 * the bytes, a read either yields the message they hold or yields nothing,
 * and leaves the file as it was; a store over them keeps what they hold, or
 * moves the file aside whole first: no crash, and nothing lost.
 */
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <Message.h>

#include "settings/SettingsStore.h"


namespace {

std::string
Folder()
{
	static std::string folder = [] {
		char path[] = "/tmp/tunerider-fuzz-XXXXXX";
		if (mkdtemp(path) == nullptr)
			abort();
		return std::string(path);
	}();
	return folder;
}


std::string
ReadFile(const std::string& path, bool* exists)
{
	std::ifstream stream(path, std::ios::binary);
	*exists = static_cast<bool>(stream);
	return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SettingsStore store(Folder());
	std::string path = store.PathFor("Fuzzed");
	std::string corrupt = path + ".corrupt";
	unlink(path.c_str());
	unlink(corrupt.c_str());
	std::string bytes(reinterpret_cast<const char*>(data), size);
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << bytes;
	}

	BMessage settings;
	settings.AddInt32("stale", 1);
	std::string problem;
	status_t status = store.Read("Fuzzed", &settings, &problem);

	BMessage parsed;
	bool parses = ParseSettings(bytes.data(), bytes.size(), &parsed) == B_OK;
	bool exists;
	bool movedExists;
	std::string left = ReadFile(path, &exists);
	ReadFile(corrupt, &movedExists);
	// Read or refused, the file stays as it was.
	if (!exists || left != bytes || movedExists)
		abort();
	if (status == B_OK) {
		// The message is what its bytes hold.
		if (!parses || settings.FlattenedSize() != parsed.FlattenedSize())
			abort();
	} else {
		// Refused: the message is empty, and the reason is one line.
		if (parses || !settings.IsEmpty() || problem.empty()
			|| problem.find('\n') != std::string::npos) {
			abort();
		}
	}

	// Storing over it without a change keeps what it held, or what could not
	// be parsed survives under the corrupt name.
	std::string movedTo;
	if (store.Update("Fuzzed", [](BMessage*) {}, &problem, &movedTo) != B_OK)
		abort();
	std::string stored = ReadFile(path, &exists);
	std::string moved = ReadFile(corrupt, &movedExists);
	BMessage reread;
	if (!exists || ParseSettings(stored.data(), stored.size(), &reread) != B_OK)
		abort();
	if (parses) {
		if (movedExists || !movedTo.empty() || reread.FlattenedSize() != parsed.FlattenedSize())
			abort();
	} else if (!movedExists || moved != bytes || movedTo != corrupt || !reread.IsEmpty())
		abort();
	return 0;
}
