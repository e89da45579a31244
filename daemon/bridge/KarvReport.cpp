/*
 * Holds the text of a report in one growing heap array. Text comes in through append, directly or
 * by way of appendFormat, and leaves through read, as a copy or as the array itself. The array has
 * max + 1 characters, and len counts those before the NUL.
 */
#include "daemon/bridge/KarvReport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

TOLVA_KARV::Report::Report() { reset(); }

TOLVA_KARV::Report::~Report() { delete[] text; }

void TOLVA_KARV::Report::reset() {
  delete[] text;
  _zr_res = nullptr;
  max = INITIAL_CAPACITY;
  text = new char[max + 1];
  text[0] = '\0';
  len = 0;
}

void TOLVA_KARV::Report::append(const char *s) {
  if (s == nullptr || *s == '\0') return;
  const long added = static_cast<long>(std::strlen(s));
  // Capacity goes 4095, 8191, 16383, so the allocation with its NUL doubles from 4096.
  if (len + added > max) {
    while (len + added > max) max = 2 * max + 1;
    char *grown = new char[max + 1];
    std::memcpy(grown, text, static_cast<size_t>(len) + 1);
    delete[] text;
    text = grown;
  }
  std::memcpy(text + len, s, static_cast<size_t>(added) + 1);
  len += added;
}

void TOLVA_KARV::Report::appendFormat(const char *format, ...) {
  // Most lines fit the short buffer; a longer one is formatted again at its size.
  char line[512];
  va_list args;
  va_start(args, format);
  const int size = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // A size of 511 still fits with its NUL; 512 does not. A negative size, a formatting error,
  // appends nothing.
  if (size < static_cast<int>(sizeof line)) {
    if (size > 0) append(line);
    return;
  }
  std::vector<char> longer(static_cast<size_t>(size) + 1);
  // The first pass used up the argument list, so it is started again.
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  append(longer.data());
}

char *TOLVA_KARV::Report::read(bool do_reset) {
  if (do_reset) {
    char *taken = text;
    // Cleared first, or reset would delete the array the caller now owns.
    text = nullptr;
    reset();
    return taken;
  }
  char *copy = new char[len + 1];
  std::memcpy(copy, text, static_cast<size_t>(len) + 1);
  return copy;
}
