#pragma once
// The name a replace-mode selection asks for: during a replacement the class control points
// answer a select string of the form `Name == "value"` or `Name == 'value'` (blanks around
// "==" as the select language allows them) from the replacement's records of that name. Any other string,
// and a value without its closing quote, asks for no record.
#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> replaceSelectName(std::string_view select);
