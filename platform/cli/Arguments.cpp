/*
 * Sorts the words of a command line into flags, options with values, positional words and the
 * words after "--". The constructor does all the parsing and throws CliError for an option it was
 * not told of; the other methods only look up or check what it stored.
 */
#include "platform/cli/internal/Arguments.h"

#include "platform/cli/internal/CliError.h"

namespace dorv_cli {

Arguments::Arguments(const std::vector<std::string> &words,
                     const std::set<std::string> &valueOptions, const std::set<std::string> &flags) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &w = words[i];
    if (w == "--") {
      rest_.assign(words.begin() + static_cast<long>(i) + 1, words.end());
      break;
    }
    if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
      positional_.push_back(w);
      continue;
    }
    std::string name = w.substr(2);
    std::optional<std::string> inlineValue;
    // Only the first "=" splits: "--a=b=c" gives the name "a" and the value "b=c", and "--a="
    // gives an empty value.
    if (auto eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.erase(eq);
    }
    if (flags.count(name)) {
      if (inlineValue) throw CliError("option --" + name + " takes no value");
      flags_.insert(name);
    } else if (valueOptions.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= words.size()) throw CliError("option --" + name + " needs a value");
        // The next word is taken whatever it looks like, even with leading dashes, and the loop
        // then skips it.
        inlineValue = words[++i];
      }
      // An option given twice keeps its last value.
      values_[name] = *inlineValue;
    } else {
      throw CliError("unknown option --" + name);
    }
  }
}

std::optional<std::string> Arguments::value(const std::string &name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// The fallback is returned without a range check, so it may lie outside low..high to mark an
// absent option.
unsigned long Arguments::number(const std::string &name, unsigned long fallback,
                                unsigned long low, unsigned long high) const {
  auto v = value(name);
  if (!v) return fallback;
  // Checking for digits first refuses signs and blanks, which stoul would accept. Ten digits at
  // most keep the number within a 64-bit unsigned long.
  if (v->empty() || v->size() > 10 || v->find_first_not_of("0123456789") != std::string::npos)
    throw CliError("--" + name + " needs a whole number, not '" + *v + "'");
  unsigned long n = std::stoul(*v);
  if (n < low || n > high)
    throw CliError("--" + name + " must be within " + std::to_string(low) + ".." + std::to_string(high));
  return n;
}

// Words after "--" are kept apart and do not count here.
void Arguments::expectPositional(size_t low, size_t high, const std::string &usage) const {
  if (positional_.size() < low || positional_.size() > high) throw CliError("usage: " + usage);
}

}  // namespace dorv_cli
