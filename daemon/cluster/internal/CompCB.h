#pragma once
// The completion callback of one command group of the daemon's WQT questions: when every
// answer of the group is in, it hands them to their response objects on the dispatch
// thread and deletes itself. It keeps alive what it is given (the batch that owns the
// group, its responses and its wait bundle) until then, so that answers arriving after the
// asker stopped waiting still find live objects. When the session ends before the group
// completed, it deletes itself with nothing processed, which frees what it keeps.
#include <memory>

#include "platform/wqt/RMACCallbacks.h"

class CompCB : public RMACCompletionCallbackV1 {
 public:
  explicit CompCB(std::shared_ptr<void> keep = {});
  ~CompCB() override;
  CompCB(const CompCB &) = delete;
  CompCB &operator=(const CompCB &) = delete;

  int handleCallback(RMACResponseBaseV1 *response) override;
  void sessionEnded() override;

 private:
  std::shared_ptr<void> keep_;
};
