#pragma once
// A trace component: a named source of trace records with a table of categories (such as
// 0 "Errors" and 1 "Info"), each with its own level from the trace specification. A record
// is written when its category's level is not 0 and at least the record's level. Numbered
// trace points take arguments; a trace point that is off costs one atomic load.
//
// Components are made and owned by CTraceManager; every operation is thread-safe.
#include <array>
#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/CuError.h"
#include "platform/base/TraceValue.h"

namespace dorv_base {

// One row of a component's category table.
struct TraceCategory {
  unsigned id;
  const char *name;
};

class CTraceManager;

class CTraceComponent {
 public:
  // Category ids run from 0 below this bound.
  static constexpr unsigned MAX_CATEGORIES = 32;

  CTraceComponent(const CTraceComponent &) = delete;
  CTraceComponent &operator=(const CTraceComponent &) = delete;

  const std::string &name() const { return name_; }

  // True when a record of this category and level would be written.
  bool isOn(unsigned category, unsigned level) const noexcept {
    if (category >= MAX_CATEGORIES) return false;
    unsigned in_force = levels_[category].load(std::memory_order_relaxed);
    return in_force != 0 && in_force >= level;
  }
  // The level in force for a category (0 for an unknown one).
  unsigned level(unsigned category) const noexcept {
    return category < MAX_CATEGORIES ? levels_[category].load(std::memory_order_relaxed) : 0;
  }

  // Trace point `id` with its arguments, written as "<id> arg arg ...".
  template <class... Args>
  void recordData(unsigned category, unsigned level, unsigned id, const Args &...args) {
    if (isOn(category, level)) recordValues(category, id, {TraceValue(args)...});
  }
  // Trace point `id` with a text.
  void recordString(unsigned category, unsigned level, unsigned id, const char *text) {
    if (isOn(category, level)) write(category, id, text != nullptr ? text : "(null)");
  }
  // Trace point `id` with a text formatted by printf rules from a format of the program.
  void recordf(unsigned category, unsigned level, unsigned id, const char *format, ...)
      __attribute__((format(printf, 5, 6)));
  // An error object against the function and source position that met it, in category 0
  // at level 1: "<function> <file>:<line> error <id>: <message>".
  void recordError(const char *function, unsigned line, const char *file, const cu_error_t *error);

 private:
  friend class CTraceManager;
  CTraceComponent(std::string name, const TraceCategory *categories, unsigned count);
  void recordValues(unsigned category, unsigned id, std::initializer_list<TraceValue> values);
  void write(unsigned category, unsigned id, std::string_view text);

  const std::string name_;
  std::array<std::string, MAX_CATEGORIES> categoryNames_;  // "" for ids not in the table
  std::array<std::atomic<unsigned>, MAX_CATEGORIES> levels_{};
};

}  // namespace dorv_base
