/*
 * Splits texts in which each event ends with the byte 0x01. ed_scan and ed_scanner cut the buffer
 * in place and return the offset to use as the next start; the other functions leave the text
 * unchanged and count, find or copy events by number.
 */
#include <cstring>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Memory.h"

namespace {
constexpr char SEPARATOR = 0x01;
}  // namespace

extern "C" {

// The byte at end - 1 is not examined. For "ab", 0x01, "cd", 0x01 and a closing null, end is 7:
// start 0 gives "ab" and returns 3, start 3 gives "cd" and returns 6, start 6 returns -1.
int ed_scan(int, char *buffer, int end, int start, char **event, int *length) {
  if (!buffer || start >= end - 1) return -1;
  for (int i = start; i < end - 1; ++i)
    if (buffer[i] == SEPARATOR) {
      buffer[i] = 0;
      *event = buffer + start;
      *length = i - start;
      return i + 1;
    }
  return -1;
}

int ed_scanner(int ignored, char *buffer, int end, int start, char **event, int *length) {
  if (!buffer || !memchr(buffer, SEPARATOR, end > 0 ? end : 0)) return -1;
  return ed_scan(ignored, buffer, end, start, event, length);
}

int ed_scan_n(const char *text, int n) {
  int separators = 0;
  for (int i = 0; text && i < n && text[i]; ++i) separators += text[i] == SEPARATOR;
  return separators;
}

// The length includes the separator, so "cd" has length 3. When fewer than count events exist, the
// last one found is reported with its number.
int ed_scan_for_n(const char *text, int count, int n, const char **event, int *length) {
  int met = 0, start = 0;
  *event = text;
  *length = 0;
  for (int i = 0; text && i < n && met < count; ++i)
    if (text[i] == SEPARATOR) {
      ++met;
      *event = text + start;
      *length = i - start + 1;
      start = i + 1;
    }
  return met;
}

char *ed_scan_get_n(const char *text, int count, int n, int *length) {
  const char *event;
  int size;
  // A count that is too high therefore copies the last complete event; an empty event still has
  // size 1 and gives an empty text.
  if (!ed_scan_for_n(text, count, n, &event, &size) || !size) {
    if (length) *length = 0;
    return nullptr;
  }
  auto *copy = static_cast<char *>(doMalloc(size));
  memcpy(copy, event, size - 1);
  copy[size - 1] = 0;
  if (length) *length = size - 1;
  return copy;
}

}  // extern "C"
