/*
 * Turns a text of ports into a flat array of low and high values and then walks it port by port.
 * range_new gathers the pairs in a vector through parse and readPort and copies them into an array
 * the caller owns; range_first and range_next only read that array, giving 0 when there is no
 * further port.
 */
#include "event_delivery/ipc/RangeList.h"

#include <cstring>
#include <vector>

#include "event_delivery/lib/Memory.h"

namespace {

constexpr unsigned long LOWEST = 1024, HIGHEST = 65535;
constexpr int MAX_DIGITS = 10;

// Reads a port at text; false when there are no digits, too many, or the value is out of range.
bool readPort(const char *&text, unsigned long &port) {
  port = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if (++digits > MAX_DIGITS) return false;
    else port = port * 10 + static_cast<unsigned long>(*text - '0');
  return digits > 0 && port >= LOWEST && port <= HIGHEST;
}

bool parse(const char *text, std::vector<unsigned short> &pairs) {
  if (!text || !*text || strspn(text, "0123456789-,") != strlen(text)) return false;
  for (;;) {
    unsigned long low, high;
    if (!readPort(text, low)) return false;
    // A single port becomes a pair with equal ends: 3000 is stored as 3000, 3000.
    high = low;
    if (*text == '-' && !readPort(++text, high)) return false;
    if (high < low) return false;
    pairs.push_back(static_cast<unsigned short>(low));
    pairs.push_back(static_cast<unsigned short>(high));
    if (!*text) return true;
    // The loop now needs another port, so a text that ends in a comma is refused.
    if (*text++ != ',') return false;
  }
}

}  // namespace

extern "C" {

unsigned short *range_new(const char *text) {
  return event_delivery::guarded([&]() -> unsigned short * {
    std::vector<unsigned short> pairs;
    if (!parse(text, pairs)) return nullptr;
    auto *list = static_cast<unsigned short *>(doCalloc(pairs.size() + 1, sizeof(unsigned short)));
    memcpy(list, pairs.data(), pairs.size() * sizeof(unsigned short));
    return list;
  });
}

int range_valid(const char *text) {
  unsigned short *list = range_new(text);
  doFree(list);
  return list != nullptr;
}

unsigned short range_first(const unsigned short *list) { return list ? list[0] : 0; }

unsigned short range_next(const unsigned short *list, unsigned short port) {
  for (const unsigned short *pair = list; pair && pair[0]; pair += 2) {
    if (port < pair[0] || port > pair[1]) continue;
    // Past a pair's high end, pair[2] is the next pair's low port or the closing 0: with
    // 2000-2002,3000 the port after 2002 is 3000, and after 3000 it is 0.
    return port < pair[1] ? static_cast<unsigned short>(port + 1) : pair[2];
  }
  return 0;
}

const char *mok_get_port_range(void) { return nullptr; }

}  // extern "C"
