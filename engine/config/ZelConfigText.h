#pragma once

// The text rules of configuration map and set files: blanks are white space, words are
// separated by blanks, and keys and ids compare in upper case.
#include <string>
#include <vector>

class ZelConfigText {
 public:
  static std::string strip(const std::string &text);
  static std::string stripLeading(const std::string &text);
  static std::string stripTrailing(const std::string &text);
  static std::string upperCase(std::string text);
  static std::vector<std::string> words(const std::string &text);
  // Empty lines and lines whose first character other than a blank is "*".
  static bool isComment(const std::string &line);
};
