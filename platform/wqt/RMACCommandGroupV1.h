#pragma once
// A command group: requests collected on a session and sent together
// (RMACSessionV1::sendCommandGroup). An unsent group is deleted by its maker; the
// ownership of a sent group is told at RMACCompletionCallbackV1 (RMACCallbacks.h).
#include <cstdint>
#include <memory>

class RMACSessionV1;

namespace dorv_wqt {
struct GroupState;
class SessionCore;
}

class RMACCommandGroupV1 {
 public:
  // options: MC_CMD_GRP_OPTS_NONE.
  RMACCommandGroupV1(RMACSessionV1 *session, uint32_t options);
  ~RMACCommandGroupV1();
  RMACCommandGroupV1(const RMACCommandGroupV1 &) = delete;
  RMACCommandGroupV1 &operator=(const RMACCommandGroupV1 &) = delete;

  // The index that submitRequest and sendCommandGroup take.
  uint32_t getIndex() const { return index_; }
  // Commands added so far (at most 65535).
  uint32_t numberOfCommands() const;
  bool isGroupEmpty() const { return numberOfCommands() == 0; }
  // Hands each answered request's answer to its response object (processResponse) or its
  // callback (handleCallback), in the order the requests were added, each once. Called by
  // the group's completion callback on the dispatch thread.
  int processResponse();

 private:
  friend class RMACSessionV1;
  uint32_t index_ = 0;
  std::weak_ptr<dorv_wqt::SessionCore> core_;
  std::shared_ptr<dorv_wqt::GroupState> state_;
};
