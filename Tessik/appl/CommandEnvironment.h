#pragma once
// The environment an application's commands run with: names and values kept sorted by
// name, given to each run as "NAME=value" texts. It starts with RESETSTOP=0; the instance
// name and location join it when they are configured.
#include <map>
#include <string>
#include <vector>

namespace vek_tessik {

class CommandEnvironment {
 public:
  CommandEnvironment();

  void set(const std::string &name, const std::string &value) { values_[name] = value; }
  void remove(const std::string &name) { values_.erase(name); }
  // The texts of one run, null-terminated through pointers().
  class Texts {
   public:
    explicit Texts(const std::map<std::string, std::string> &values);
    const char *const *pointers() const { return pointers_.data(); }

   private:
    std::vector<std::string> texts_;
    std::vector<const char *> pointers_;
  };
  Texts texts() const { return Texts(values_); }
  const std::map<std::string, std::string> &values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace vek_tessik
