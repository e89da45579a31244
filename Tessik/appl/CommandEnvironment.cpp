/*
 * Turns the sorted name and value pairs into the null-terminated pointer array for a command run.
 */
#include "Tessik/appl/CommandEnvironment.h"

namespace vek_tessik {

CommandEnvironment::CommandEnvironment() : values_{{"RESETSTOP", std::string(1, '0')}} {}

CommandEnvironment::Texts::Texts(const std::map<std::string, std::string> &values) {
  texts_.reserve(values.size());
  for (const auto &[name, value] : values) {
    std::string text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name).append(1, '=').append(value);
    texts_.push_back(std::move(text));
  }
  // Taken only once texts_ is complete, since a string that moves can leave its c_str() pointer
  // dangling.
  for (const std::string &text : texts_) pointers_.push_back(text.c_str());
  pointers_.push_back(nullptr);
}

}  // namespace vek_tessik
