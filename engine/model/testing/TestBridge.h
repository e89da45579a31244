#pragma once
// The engine bridge's callbacks for tests: every call is recorded, and a test context runs
// global procedures by recording which procedure ran for which resource.
#include <string>
#include <utility>
#include <vector>

#include "engine/model/ZelModelContext.h"

namespace test_bridge {

struct Notification {
  void *resource;
  unsigned priority;
  unsigned orderId;
  std::string sourceId;
  unsigned what;
};

struct Calls {
  std::vector<std::string> traces;
  unsigned publishedEvents = 0;
  unsigned notifiedRequests = 0;
  std::vector<Notification> notifications;
};

// The calls recorded since the last reset.
Calls &calls();
void reset();

}  // namespace test_bridge

class TestContext : public ZelModelContext {
 public:
  struct Report {
    ZelDataVector::Word code;
    ZelDataVector::RetCodeReason reason;
    std::string operation;
    std::string text;
  };
  using Run = std::pair<std::string, std::string>;  // procedure id, resource id

  ZelTime::Stamp getStartTime() const override { return start; }
  const char *getFootprint() const override { return footprint.empty() ? nullptr : footprint.c_str(); }
  IString *getTraceHandler() override { return nullptr; }
  void setRetCode(ZelDataVector::Word code, ZelDataVector::RetCodeReason reason, const char *operation,
                  const char *text) override {
    reports.push_back({code, reason, operation != nullptr ? operation : "", text != nullptr ? text : ""});
  }
  void runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) override;

  ZelTime::Stamp start;
  std::string footprint;
  std::vector<Report> reports;
  std::vector<Run> runs;
  // Called for each run, after it is recorded.
  void (*onRun)(TestContext &, ZelGlobalProcedure &, ZelResource *) = nullptr;
};
