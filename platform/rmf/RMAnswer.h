#pragma once
// What a control point answers to a request, one record per answer, and the sink that
// takes the answers of one request to its client. Answers of a redirected request reach
// the same sink from the node that ran it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/ResourceHandle.h"
#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"

namespace dorv_rmf2v {

enum class RMAnswerKind : uint32_t {
  Handle = 1,      // define, undefine, enumerate, validate: a handle with an error or none
  AttributeValue,  // values read or reported; or an attribute id with its error
  AttributeId,     // set: an attribute id with its error or none
  Action,          // an action's output or its error
  Simple,          // a request answered as a whole: error or none
};

struct RMAnswer {
  RMAnswerKind kind = RMAnswerKind::Simple;
  zv_resource_handle_t handle{};
  int32_t attributeId = -1;
  RMAttrList values;
  RMSdPtr output;
  RMErrorPtr error;

  RMAnswer() = default;
  RMAnswer(const RMAnswer &other);
  RMAnswer &operator=(const RMAnswer &) = delete;
  RMAnswer(RMAnswer &&) = default;
  RMAnswer &operator=(RMAnswer &&) = default;
  int32_t errorId() const { return cu_get_error_id_1(error.get()); }
};

// Takes the answers of one request; complete() comes once, after the last answer. Calls
// may come from any thread, one at a time per request.
class RMReplySink {
 public:
  virtual ~RMReplySink() = default;
  virtual void answer(RMAnswer answer) = 0;
  virtual void complete() = 0;
};

// A sink that keeps the answers for its reader (tests, and relays that send them on as a
// whole).
class RMReplyCollector : public RMReplySink {
 public:
  void answer(RMAnswer answer) override;
  void complete() override;
  // Waits, at most `bound`, for the completion.
  bool waitComplete(std::chrono::milliseconds bound = std::chrono::seconds(20));
  bool isComplete();
  // The answers so far (copies).
  std::vector<RMAnswer> answers();
  size_t completions();

 private:
  dorv_base::AnnotatedMutex mutex_;
  std::condition_variable completed_;
  std::vector<RMAnswer> answers_ GUARDED_BY(mutex_);
  size_t completions_ GUARDED_BY(mutex_) = 0;
};

}  // namespace dorv_rmf2v
