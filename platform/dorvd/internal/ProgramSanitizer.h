#pragma once
// Which sanitizer runtime a program was built with, read from its ELF dynamic symbols
// (__asan_init, __tsan_init: referenced by instrumented code, exported by a static
// runtime). Programs that are no 64-bit ELF file (scripts) count as not sanitized.
#include <string>

namespace dorv_hub {

enum class ProgramSanitizer { NONE, ADDRESS, THREAD };

ProgramSanitizer sanitizerOf(const std::string &program);

}  // namespace dorv_hub
