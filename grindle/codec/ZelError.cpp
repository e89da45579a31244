/*
 * Keeps one failure text per thread; a pointer from zel_lastError holds only until setLastError
 * next changes it.
 */
#include "grindle/codec/ZelError.h"

namespace {

thread_local std::string tv_lastError;

}  // namespace

const char *zel_lastError(void) { return tv_lastError.c_str(); }

namespace ZelGrindle {

void setLastError(const std::string &text) {
  try {
    tv_lastError = text;
  } catch (...) {
    tv_lastError.clear();
  }
}

}  // namespace ZelGrindle
