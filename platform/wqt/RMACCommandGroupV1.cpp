#include "platform/wqt/RMACCommandGroupV1.h"

#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/internal/SessionCore.h"

RMACCommandGroupV1::RMACCommandGroupV1(RMACSessionV1 *session, uint32_t) {
  if (!session) return;
  core_ = session->core_;
  index_ = session->core().openGroup(this, state_);
}

RMACCommandGroupV1::~RMACCommandGroupV1() {
  if (auto core = core_.lock()) core->groupDeleted(index_, state_);
}

uint32_t RMACCommandGroupV1::numberOfCommands() const {
  auto core = core_.lock();
  return core && state_ ? core->commandCount(*state_) : 0;
}

int RMACCommandGroupV1::processResponse() {
  // Only copies are used from here on: the group may be deleted while its answers run.
  auto core = core_.lock();
  auto state = state_;
  if (core && state) core->processGroup(state);
  return 0;
}
