/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Runs a fuzz target over saved inputs (seed corpus and the cases fuzzing once
 * broke) without libFuzzer, so every build's tests replay them.
 */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);


namespace {

void
Collect(const std::string& path, std::vector<std::string>* files)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return;
	if (!S_ISDIR(info.st_mode)) {
		files->push_back(path);
		return;
	}
	DIR* dir = opendir(path.c_str());
	if (dir == nullptr)
		return;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name[0] != '.')
			Collect(path + "/" + name, files);
	}
	closedir(dir);
}

} // namespace


int
main(int argc, char** argv)
{
	std::vector<std::string> files;
	for (int i = 1; i < argc; i++)
		Collect(argv[i], &files);
	std::sort(files.begin(), files.end());
	if (files.empty()) {
		fprintf(stderr, "replay: no inputs found\n");
		return 1;
	}
	for (const std::string& file : files) {
		std::ifstream stream(file, std::ios::binary);
		std::string bytes((std::istreambuf_iterator<char>(stream)),
			std::istreambuf_iterator<char>());
		LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
	}
	printf("replay: %zu inputs ran clean\n", files.size());
	return 0;
}
