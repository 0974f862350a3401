/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef ELF_EXPORTS_H
#define ELF_EXPORTS_H

#include <string>
#include <vector>


// Names of the symbols a shared object defines for others to find: defined,
// global or weak, and of default or protected visibility. Reads the file's
// dynamic symbol table without loading it. Returns false with a reason in
// error when the file is not an ELF shared object this can read.
bool ReadElfExports(const char* path, std::vector<std::string>* names, std::string* error);

// A shared object file larger than this is taken for something else.
static const size_t kMaxAddOnFileBytes = 256 * 1024 * 1024;

// True when path is a regular file, at most kMaxAddOnFileBytes long, that
// starts as an ELF shared object for the machine this runs on; otherwise false
// with the reason ("is a folder", "is not an ELF file", ...). Opens without
// waiting, so a FIFO or a device cannot stall it, and reads the header alone.
bool CheckSharedObject(const char* path, std::string* reason);

#endif // ELF_EXPORTS_H
