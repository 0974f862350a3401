/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "addons/ElfExports.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// One body for both ELF classes; the caller picks the types from the file's class byte. It works
// on the file's bytes in memory and uses the first SHT_DYNSYM section only. On failure names may
// already hold some entries.
template<typename Header, typename Section, typename Symbol>
bool
ReadExports(const std::string& file, std::vector<std::string>* names, std::string* error)
{
	// Subtracts instead of adding, so a huge offset cannot wrap round and pass. In a file of 1000
	// bytes, offset 900 with size 200 fails, as only 100 bytes remain.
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
	// Once this holds, every index below e_shnum can be read by the section lambda, which does no
	// check of its own.
	if (header.e_shentsize != sizeof(Section)
		|| !fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Section))) {
		*error = "damaged section table";
		return false;
	}

	auto section = [&](uint32_t index) {
		Section entry;
		// Copied out rather than cast in place, because an offset from the file need not be
		// aligned for the structure.
		memcpy(&entry, file.data() + header.e_shoff + uint64_t(index) * sizeof(Section),
			sizeof(entry));
		return entry;
	};
	for (uint32_t i = 0; i < header.e_shnum; i++) {
		Section symbols = section(i);
		if (symbols.sh_type != SHT_DYNSYM)
			continue;
		// sh_link is the index of the string table that holds these symbols' names, so it needs
		// the same bound as any section index.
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
		// Takes whole entries only: with 24-byte symbols and a size of 60, those at 0 and 24 are
		// read and the last 12 bytes ignored.
		for (uint64_t at = 0; at + sizeof(Symbol) <= symbols.sh_size; at += sizeof(Symbol)) {
			Symbol symbol;
			memcpy(&symbol, file.data() + symbols.sh_offset + at, sizeof(symbol));
			// The high four bits are the binding and the low four the type: 0x12 gives 1,
			// STB_GLOBAL.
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
			// Bounds the search for the closing zero, so an unterminated last name stops at the
			// end of the string table.
			size_t room = strings.sh_size - symbol.st_name;
			names->emplace_back(name, strnlen(name, room));
		}
		return true;
	}
	*error = "no dynamic symbol table";
	return false;
}


#if defined(__x86_64__)
const int kMachine = EM_X86_64;
#elif defined(__i386__)
const int kMachine = EM_386;
#elif defined(__aarch64__)
const int kMachine = EM_AARCH64;
#elif defined(__arm__)
const int kMachine = EM_ARM;
#elif defined(__riscv)
const int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
const int kMachine = EM_PPC64;
#else
const int kMachine = EM_NONE;	// not checked
#endif

// The class this build can load, taken from its own pointer size.
const unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;


// Whether the program and section header tables the header names lie within
// the file: dlopen reads the first, and a cut-off file has neither.
template<typename Header>
bool
TablesFit(const std::string& bytes, uint64_t size)
{
	// Needs bytes to hold a full Header; CheckSharedObject tests the length before it calls.
	Header header;
	memcpy(&header, bytes.data(), sizeof(header));
	uint64_t programs = header.e_phoff + uint64_t(header.e_phnum) * header.e_phentsize;
	uint64_t sections = header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize;
	// The offsets are tested as well as the sums, since an offset near the top of 64 bits could
	// wrap to a small sum.
	return header.e_phoff <= size && programs <= size && header.e_shoff <= size
		&& sections <= size;
}


// Opens a regular file of at most kMaxAddOnFileBytes without blocking on it.
int
OpenRegular(const char* path, off_t* size, std::string* reason)
{
	// Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
	// becoming the controlling one.
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0) {
		*reason = strerror(errno);
		return -1;
	}
	struct stat info;
	// Asks about the open descriptor, not the path, so the file checked is the file read even if
	// the path is replaced. On success the caller must close the descriptor.
	if (fstat(fd, &info) != 0) {
		*reason = strerror(errno);
	} else if (S_ISDIR(info.st_mode)) {
		*reason = "is a folder";
	} else if (!S_ISREG(info.st_mode)) {
		*reason = "is not a regular file";
	} else if (static_cast<uint64_t>(info.st_size) > kMaxAddOnFileBytes) {
		*reason = "is larger than " + std::to_string(kMaxAddOnFileBytes >> 20)
			+ " MiB; no add-on is";
	} else {
		*size = info.st_size;
		return fd;
	}
	close(fd);
	return -1;
}


// Up to length bytes from offset; fewer at the end of the file.
bool
ReadAt(int fd, off_t offset, size_t length, std::string* bytes, std::string* reason)
{
	bytes->assign(length, '\0');
	size_t got = 0;
	while (got < length) {
		ssize_t count = pread(fd, &(*bytes)[got], length - got, offset + got);
		if (count < 0 && errno == EINTR)
			continue;
		if (count < 0) {
			*reason = strerror(errno);
			return false;
		}
		// The end of the file is no error. Asked for 64 bytes of a 40-byte file, the loop gets 40,
		// then 0, and the string is cut to 40; callers check the length.
		if (count == 0)
			break;
		got += count;
	}
	bytes->resize(got);
	return true;
}

} // namespace


bool
CheckSharedObject(const char* path, std::string* reason)
{
	off_t size;
	int fd = OpenRegular(path, &size, reason);
	if (fd < 0)
		return false;
	std::string header;
	// The 64-bit header is the larger of the two, so this read is enough for either class.
	bool read = ReadAt(fd, 0, sizeof(Elf64_Ehdr), &header, reason);
	close(fd);
	if (!read)
		return false;
	if (header.size() < EI_NIDENT || memcmp(header.data(), ELFMAG, SELFMAG) != 0) {
		*reason = "is not an ELF file";
		return false;
	}
	// e_type and e_machine come at the same place in both classes.
	Elf32_Ehdr start;
	// Worked out here but reported last, so that a file for another machine is named as that and
	// not as truncated.
	bool fits = kClass == ELFCLASS64
		? header.size() >= sizeof(Elf64_Ehdr) && TablesFit<Elf64_Ehdr>(header, size)
		: header.size() >= sizeof(Elf32_Ehdr) && TablesFit<Elf32_Ehdr>(header, size);
	if (header.size() < sizeof(start)) {
		*reason = "is a truncated ELF file";
		return false;
	}
	memcpy(&start, header.data(), sizeof(start));
	if (static_cast<unsigned char>(header[EI_CLASS]) != kClass
		|| (kMachine != EM_NONE && start.e_machine != kMachine)) {
		*reason = "is an ELF file for another kind of machine";
		return false;
	}
	if (start.e_type != ET_DYN) {
		*reason = "is not an ELF shared object";
		return false;
	}
	if (!fits) {
		*reason = "is a truncated ELF file";
		return false;
	}
	return true;
}


bool
ReadElfExports(const char* path, std::vector<std::string>* names, std::string* error)
{
	off_t size;
	int fd = OpenRegular(path, &size, error);
	if (fd < 0)
		return false;
	std::string file;
	// If the file shrinks after its size was taken, file is merely shorter, and later bounds use
	// file.size().
	bool read = ReadAt(fd, 0, size, &file, error);
	close(fd);
	if (!read)
		return false;
	if (file.size() < EI_NIDENT || memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
		*error = "not an ELF file";
		return false;
	}
	// Cleared only now, so the failures above leave the caller's list as it was.
	names->clear();
	// Follows the file's class, not this process's, so a 64-bit player can list the exports of a
	// 32-bit library.
	if (file[EI_CLASS] == ELFCLASS64)
		return ReadExports<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, names, error);
	if (file[EI_CLASS] == ELFCLASS32)
		return ReadExports<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, names, error);
	*error = "unknown ELF class";
	return false;
}
