/*
 * Builds an equality test for a selection, escaping quotes and backslashes: attribute Name with
 * value a"b gives Name=="a\"b".
 */
#include "daemon/cluster/internal/SelectText.h"

std::string selectEquals(const char *attribute, const std::string &value) {
  std::string out = attribute;
  out += "==\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}
