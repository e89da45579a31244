/*
 * Keeps one pointer per thread to the request being run. RMRequestScope sets it and restores the
 * previous one at its end, so scopes can nest. The request is borrowed and must outlive its scope.
 */
#include "platform/rmf/RMRequestContext.h"

namespace dorv_rmf2v {

const RMRequest *&RMRequestContext::slot() {
  thread_local const RMRequest *current = nullptr;
  return current;
}

const RMRequest *RMRequestContext::current() { return slot(); }

bool RMRequestContext::client(RMClientIdentity &identity) {
  const RMRequest *request = slot();
  if (!request) return false;
  identity = request->client;
  return true;
}

bool RMRequestContext::clientIsRoot() {
  const RMRequest *request = slot();
  return !request || request->client.uid == 0;
}

RMRequestScope::RMRequestScope(const RMRequest &request) : previous_(RMRequestContext::slot()) {
  RMRequestContext::slot() = &request;
}

RMRequestScope::~RMRequestScope() { RMRequestContext::slot() = previous_; }

}  // namespace dorv_rmf2v
