/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "ElfExports.h"

#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>


namespace {

template<typename Header, typename Section, typename Symbol>
bool
ReadExports(const std::string& file, std::vector<std::string>* names, std::string* error)
{
	auto fits = [&](uint64_t offset, uint64_t size) {
		return offset <= file.size() && size <= file.size() - offset;
	};
	if (!fits(0, sizeof(Header))) {
		*error = "truncated ELF header";
		return false;
	}
	Header header;
	memcpy(&header, file.data(), sizeof(header));
	if (header.e_type != ET_DYN) {
		*error = "not a shared object";
		return false;
	}
	if (header.e_shentsize != sizeof(Section)
		|| !fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Section))) {
		*error = "damaged section table";
		return false;
	}

	auto section = [&](uint32_t index) {
		Section entry;
		memcpy(&entry, file.data() + header.e_shoff + uint64_t(index) * sizeof(Section),
			sizeof(entry));
		return entry;
	};
	for (uint32_t i = 0; i < header.e_shnum; i++) {
		Section symbols = section(i);
		if (symbols.sh_type != SHT_DYNSYM)
			continue;
		if (symbols.sh_link >= header.e_shnum || symbols.sh_entsize != sizeof(Symbol)
			|| !fits(symbols.sh_offset, symbols.sh_size)) {
			*error = "damaged dynamic symbol table";
			return false;
		}
		Section strings = section(symbols.sh_link);
		if (!fits(strings.sh_offset, strings.sh_size)) {
			*error = "damaged dynamic string table";
			return false;
		}
		for (uint64_t at = 0; at + sizeof(Symbol) <= symbols.sh_size; at += sizeof(Symbol)) {
			Symbol symbol;
			memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof(symbol));
			int binding = symbol.st_info >> 4;
			int visibility = symbol.st_other & 0x3;
			if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0
				|| (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)
				|| (visibility != STV_DEFAULT && visibility != STV_PROTECTED)) {
				continue;
			}
			if (symbol.st_name >= strings.sh_size) {
				*error = "symbol name outside the string table";
				return false;
			}
			const char* name = file.data() + strings.sh_offset + symbol.st_name;
			size_t room = strings.sh_size - symbol.st_name;
			names->emplace_back(name, strnlen(name, room));
		}
		return true;
	}
	*error = "no dynamic symbol table";
	return false;
}

} // namespace


bool
ReadElfExports(const char* path, std::vector<std::string>* names, std::string* error)
{
	std::ifstream stream(path, std::ios::binary);
	if (!stream) {
		*error = strerror(errno);
		return false;
	}
	std::string file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
	if (file.size() < EI_NIDENT || memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
		*error = "not an ELF file";
		return false;
	}
	names->clear();
	if (file[EI_CLASS] == ELFCLASS64)
		return ReadExports<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, names, error);
	if (file[EI_CLASS] == ELFCLASS32)
		return ReadExports<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, names, error);
	*error = "unknown ELF class";
	return false;
}
