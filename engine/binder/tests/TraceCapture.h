// Collects the binder trace of a test.
#pragma once

#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <string>
#include <vector>

namespace binder_test {

class TraceCapture : public zelbind::BinderTraceSink {
 public:
  TraceCapture() : scope_(this) {}
  void record(std::string_view line) override { lines.emplace_back(line); }
  bool contains(const std::string &line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // The lines without the "BINDER: " prefix.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const std::string &l : lines) out.push_back(l.substr(8));
    return out;
  }
  std::vector<std::string> lines;

 private:
  zelbind::BinderTraceScope scope_;
};

}  // namespace binder_test
