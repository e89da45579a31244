#pragma once
// The name a replace-mode selection asks for: during a replacement the class control points
// answer a select string of the form `Name == "value"` (blanks around "==" as the select
// language allows them) from the replacement's records of that name. Any other string,
// and a value without its closing quote, asks for no record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::string> replaceSelectName(std::string_view select);

// The values a replace-mode selection compares an attribute with (a managed resource's
// selection by ManagedResource or MemberOf): after each occurrence of `attribute` followed by
// "==" (only the first unless `every`), the text past one more character (the opening quote)
// up to the next quote or the end.
std::vector<std::string> replaceSelectValues(std::string_view select, std::string_view attribute, bool every);
