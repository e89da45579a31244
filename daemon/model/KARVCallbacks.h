#pragma once
// The callbacks of the online, offline and reset requests a resource sends for the engine's
// actions, one kind per request. Each belongs to one sent action: on the WQT dispatch
// thread it hands the answer record to the action's target (Resource::processResponse) and
// then frees itself. It holds a reference on the target of its own, so that an answer that
// comes after its action was handed back (a lost session) still finds the resource.
#include <cstdint>

#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/WqtDefs.h"

class Action;
class Resource;

// The answer record of a request that failed without an answer of its own (its text is the
// number's meaning, not owned).
mc_errnum_t failureRecord(uint32_t errnum);

template <class Base>
class KARVActionCallback : public Base {
 public:
  // Takes a reference on `target`; `locked`: the caller holds the target's lock.
  KARVActionCallback(Action *action, Resource *target, bool locked);
  ~KARVActionCallback() override;
  KARVActionCallback(const KARVActionCallback &) = delete;
  KARVActionCallback &operator=(const KARVActionCallback &) = delete;

  int handleCallback(RMACResponseBaseV1 *response) override;

  Action *its_pAct;

 private:
  Resource *its_pTarget;
};

class KARVOnlineCallback : public KARVActionCallback<RMACOnlineCallbackV1> {
 public:
  using KARVActionCallback::KARVActionCallback;
};
class KARVOfflineCallback : public KARVActionCallback<RMACOfflineCallbackV1> {
 public:
  using KARVActionCallback::KARVActionCallback;
};
class KARVResetCallback : public KARVActionCallback<RMACResetCallbackV1> {
 public:
  using KARVActionCallback::KARVActionCallback;
};
