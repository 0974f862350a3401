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

#endif // ELF_EXPORTS_H
