#pragma once
// The operational-state callback of one resource's registration, for benchmarks and other
// components' tests that hand it events directly; no batch waits on its first call, and it
// counts no verification.
#include <memory>

#include "daemon/cluster/internal/RsrcCallbacks.h"

inline std::shared_ptr<EventCallback> makeOpStateCallback(Resource *resource) {
  return std::make_shared<RsrcOpStateCbk>(resource, ConditionBundle::make(), nullptr);
}
