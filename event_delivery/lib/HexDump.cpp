/*
 * Formats memory as a hex and text table, then returns, prints or copies it. The other entry
 * points all go through hexDump_str, which settles null data and zero length before dumpText
 * builds the rows.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

// Each row holds an offset, the hex cells and the text; a perLine of zero or less becomes 20. A
// negative length yields just the heading lines.
std::string dumpText(const unsigned char *data, long length, int perLine) {
  if (perLine <= 0) perLine = 20;
  std::string out;
  char cell[32];
  snprintf(cell, sizeof cell, "Dumping [%ld] bytes.\n", length);
  out += cell;
  out += "      ";
  for (int column = 1; column <= perLine; ++column) {
    snprintf(cell, sizeof cell, "%02d ", column);
    out += cell;
  }
  out += '\n';
  for (long start = 0; start < length; start += perLine) {
    snprintf(cell, sizeof cell, "%05ld ", start);
    out += cell;
    long end = start + perLine < length ? start + perLine : length;
    for (long i = start; i < end; ++i) {
      snprintf(cell, sizeof cell, "%2x ", data[i]);
      out += cell;
    }
    // Fills a short last row so the text column lines up: 25 bytes at 20 per line leave 5 in the
    // second row, so 15 blank cells follow.
    for (long i = end; i < start + perLine; ++i) out += "   ";
    out += " | ";
    for (long i = start; i < end; ++i) out += data[i] >= '!' && data[i] <= '~' ? static_cast<char>(data[i]) : '.';
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" {

char *hexDump_str(const void *data, long length, int bytes_per_line) {
  if (!data) return doStrdup("");
  // Zero length means a null-terminated string, so binary data needs its real length.
  if (length == 0) length = static_cast<long>(strlen(static_cast<const char *>(data)));
  return event_delivery::guarded(
      [&] { return doStrdup(dumpText(static_cast<const unsigned char *>(data), length, bytes_per_line).c_str()); });
}

void hexDump(const void *data, long length, int bytes_per_line) {
  char *text = hexDump_str(data, length, bytes_per_line);
  printf("%s\n", text);
  doFree(text);
}

char *hexDumpToStr(const void *data, long length, int bytes_per_line, char *buffer, size_t size) {
  if (!buffer || !size) return buffer;
  char *text = hexDump_str(data, length, bytes_per_line);
  // Longer dumps are cut to size - 1 characters and still terminated.
  snprintf(buffer, size, "%s", text);
  doFree(text);
  return buffer;
}

void hexDumpIt(const void *data, long length) { hexDump(data, length, 20); }

void hexDumper(const char *text) { hexDump(text, 0, 20); }

}  // extern "C"
