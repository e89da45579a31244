#pragma once
// Where the daemon's request loop takes its work from: resource requests for the control
// point, and the subsystem controller's requests (stop, status, trace, other requests).
// RMLocalRequestSource serves a process that is driven directly (tests, and programs run
// outside a cluster); the simulated cluster's connection is another source.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

enum class RMControlKind : uint32_t {
  StopNormal = 1,
  StopForce,
  StopCancel,
  TraceOn,
  TraceOff,
  Refresh,
  Status,
  Other,
};

struct RMControlRequest {
  RMControlKind kind = RMControlKind::Status;
  int16_t code = 0;  // Other: the request code and its two further numbers
  int16_t arg1 = 0;
  int16_t arg2 = 0;
  std::string text;
  // Takes each reply text of the request (dae_inform_printf); may be empty.
  std::function<void(const std::string &reply)> reply;
  // Runs once the request was handled.
  std::function<void()> done;
};

struct RMIncoming {
  bool isControl = false;
  RMControlRequest control;
  RMRequest request;
  std::shared_ptr<RMReplySink> sink;
};

class RMRequestSource {
 public:
  virtual ~RMRequestSource() = default;
  // Waits for the next incoming work; false once the source is closed and drained.
  virtual bool next(RMIncoming &incoming) = 0;
  // Ends the source: next answers false from now on.
  virtual void close() = 0;
};

class RMLocalRequestSource : public RMRequestSource {
 public:
  void push(RMRequest request, std::shared_ptr<RMReplySink> sink);
  void pushControl(RMControlRequest control);
  bool next(RMIncoming &incoming) override;
  void close() override;

 private:
  dorv_base::AnnotatedMutex mutex_;
  std::condition_variable changed_;
  std::deque<RMIncoming> queue_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace dorv_rmf2v
