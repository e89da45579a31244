#pragma once
// One batch of WQT questions the daemon asks and waits for: a command group on the
// daemon's session, the requests and response objects of the group and the wait bundle
// they answer into. The batch is share-owned by the asker and by the group's completion
// callback, so that the group, its responses and its bundle live until the answers were
// processed, also when the asker stopped waiting first; the last owner deletes them
// (the group first, which detaches it from the session).
#include <memory>
#include <vector>

#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/RMACRequests.h"
#include "platform/wqt/RMACResponses.h"

class RMACSessionV1;

class WqtBatch : public std::enable_shared_from_this<WqtBatch> {
 public:
  // Throws TOLVAError (3174-018 "new RMACCommandGroup") without a session.
  static std::shared_ptr<WqtBatch> make(RMACSessionV1 *session);
  WqtBatch(RMACSessionV1 *session, ConditionBundlePtr bundle);
  ~WqtBatch();
  WqtBatch(const WqtBatch &) = delete;
  WqtBatch &operator=(const WqtBatch &) = delete;

  ConditionBundle &bundle() { return *bundle_; }
  const ConditionBundlePtr &sharedBundle() const { return bundle_; }

  // Adds a question answered by a response object; the batch keeps both (an event
  // registration's callback is named by its request and is not the batch's). Returns the
  // response, or null when the session refused the question (traced).
  template <class Response>
  Response *add(std::unique_ptr<RMACRequestV1> request, std::unique_ptr<Response> response) {
    Response *raw = response.get();
    return submit(std::move(request), std::move(response)) ? raw : nullptr;
  }
  // Keeps `object` (an event callback of the group) until the group has completed.
  void keep(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }
  bool empty() const { return group_->isGroupEmpty(); }
  // Sends the group with a completion callback (CompCB) that shares the batch; false when
  // the group is empty or the session refused the send.
  bool send();

 private:
  bool submit(std::unique_ptr<RMACRequestV1> request, std::unique_ptr<RMACResponseBaseV1> response);

  RMACSessionV1 *session_;
  ConditionBundlePtr bundle_;
  std::vector<std::unique_ptr<RMACRequestV1>> requests_;
  std::vector<std::unique_ptr<RMACResponseBaseV1>> responses_;
  std::vector<std::shared_ptr<void>> kept_;
  // Declared last: deleted first, so that no answer reaches a response being deleted.
  std::unique_ptr<RMACCommandGroupV1> group_;
};

using WqtBatchPtr = std::shared_ptr<WqtBatch>;
