#pragma once
// Select strings built from outside values: a value is quoted for the select language so
// that no quote or backslash in it can end the text early or change the selection.
#include <string>

// `attribute=="value"` with `"` and `\` in the value escaped by a backslash.
std::string selectEquals(const char *attribute, const std::string &value);
