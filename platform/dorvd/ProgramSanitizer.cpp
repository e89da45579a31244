/*
 * Tells which sanitizer a program is linked against by looking for the sanitizer's init function
 * in the dynamic symbol table of its ELF file. The program is not run. A file that cannot be read,
 * is not 64-bit ELF or has no such symbol yields NONE.
 */
#include "platform/dorvd/internal/ProgramSanitizer.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace dorv_hub {

namespace {

bool readAt(std::ifstream &in, uint64_t offset, void *into, uint64_t size) {
  // A short read counts as failure, so callers never work with a partly filled buffer.
  in.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in.read(static_cast<char *>(into), static_cast<std::streamsize>(size)));
}

// A section's bytes, bounded so that a damaged header cannot make us read without end.
bool readSection(std::ifstream &in, const Elf64_Shdr &section, std::vector<char> &bytes) {
  constexpr uint64_t MAX_SECTION = 64u << 20;
  if (section.sh_size > MAX_SECTION) return false;
  bytes.resize(section.sh_size);
  return readAt(in, section.sh_offset, bytes.data(), section.sh_size);
}

}  // namespace

ProgramSanitizer sanitizerOf(const std::string &program) {
  std::ifstream in(program, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in || !readAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return ProgramSanitizer::NONE;
  // e_shnum is a 16-bit field, so this table stays small even when the header is damaged.
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(in, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return ProgramSanitizer::NONE;
  for (const Elf64_Shdr &symbols : sections) {
    // For a dynamic symbol table, sh_link is the index of the section that holds its names.
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= sections.size()) continue;
    std::vector<char> table, names;
    if (!readSection(in, symbols, table) || !readSection(in, sections[symbols.sh_link], names)) break;
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= table.size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, table.data() + at, sizeof symbol);
      if (symbol.st_name >= names.size()) continue;
      const char *name = names.data() + symbol.st_name;
      // A name with no terminating zero before the end of the section is skipped, as strcmp would
      // read past the buffer.
      if (::strnlen(name, names.size() - symbol.st_name) == names.size() - symbol.st_name) continue;
      if (std::strcmp(name, "__asan_init") == 0) return ProgramSanitizer::ADDRESS;
      if (std::strcmp(name, "__tsan_init") == 0) return ProgramSanitizer::THREAD;
    }
  }
  return ProgramSanitizer::NONE;
}

}  // namespace dorv_hub
