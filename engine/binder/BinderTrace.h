// The binder trace. Every line goes to the sink of the running binder with the prefix
// "BINDER: " (the engine records it in the workitem history). Without a sink no line is
// formatted at all, which keeps untraced runs of large problems cheap.
#pragma once

#include "engine/binder/BinderScope.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace zelbind {

class BinderTraceSink {
 public:
  virtual ~BinderTraceSink() = default;
  virtual void record(std::string_view line) = 0;
};

void setBinderTraceSink(BinderTraceSink *sink);
BinderTraceSink *binderTraceSink();
inline bool binderTracing() { return binderTraceSink() != nullptr; }

// Installs a sink for the lifetime of the scope and restores the previous one.
using BinderTraceScope = BinderScope<BinderTraceSink, binderTraceSink, setBinderTraceSink>;

// Records "BINDER: " + text with the sink.
void recordBindHistory(std::string_view text);

// A flag word printed as eight upper-case hexadecimal digits, zero-filled.
struct hex8 {
  long value;
};
std::string to_hex8(long value);

template <typename Item>
void append_trace_part(std::string &line, const Item &item) {
  if constexpr (std::is_same_v<Item, hex8>) {
    line += to_hex8(item.value);
  } else if constexpr (std::is_integral_v<Item>) {
    line += std::to_string(item);
  } else if constexpr (std::is_convertible_v<Item, const char *>) {
    const char *text = item;
    if (text) line += text;
  } else {
    line += std::string_view(item);
  }
}

// Formats one trace line from its parts (texts, numbers in decimal, hex8 words), only when
// a sink listens.
template <typename... Items>
void btrace(const Items &...items) {
  if (!binderTracing()) return;
  std::string line;
  (append_trace_part(line, items), ...);
  recordBindHistory(line);
}

}  // namespace zelbind
