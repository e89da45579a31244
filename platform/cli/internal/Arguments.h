#pragma once
// The words of one dorvctl verb: positional words, options with a value ("--nodes 3" or
// "--nodes=3") and flags ("--json"), checked against what the verb accepts. Words after
// "--" are taken as they stand (a program and its arguments).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dorv_cli {

class Arguments {
 public:
  // Throws CliError for an option the verb does not know or a value that is missing.
  Arguments(const std::vector<std::string> &words, const std::set<std::string> &valueOptions,
            const std::set<std::string> &flags);

  const std::vector<std::string> &positional() const { return positional_; }
  // The words after "--"; empty when there are none.
  const std::vector<std::string> &rest() const { return rest_; }
  bool flag(const std::string &name) const { return flags_.count(name) != 0; }
  std::optional<std::string> value(const std::string &name) const;
  // A whole number within [low, high]; `fallback` when the option is absent.
  unsigned long number(const std::string &name, unsigned long fallback, unsigned long low,
                       unsigned long high) const;
  // Throws CliError unless there are between `low` and `high` positional words.
  void expectPositional(size_t low, size_t high, const std::string &usage) const;

 private:
  std::vector<std::string> positional_, rest_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

}  // namespace dorv_cli
