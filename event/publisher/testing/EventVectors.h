#pragma once
// Event vectors as the engine writes them, for the publisher's tests, fuzz corpus and
// benchmarks: an event table of rows (family, type and parameters) and the subscriptions
// table, externalized with the domain name.
#include <cstdint>
#include <string>
#include <vector>

namespace pub_testing {

struct EventParameter {
  uint32_t type;           // 4: named by the qualifier; otherwise by the type in hex
  std::string qualifier;   // type 4 only
  int32_t number = 0;
  std::string text;        // empty: none
};

struct EventRow {
  uint32_t family;
  uint32_t type;
  std::vector<EventParameter> parameters;
};

std::vector<unsigned char> eventVector(const std::string &domain, const std::vector<EventRow> &rows,
                                       bool otherByteOrder = false);

}  // namespace pub_testing
