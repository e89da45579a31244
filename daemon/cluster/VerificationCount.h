#pragma once
// The count of the event registrations that the configuration's verification waits for,
// and its time-out timer. While a verification runs, every registration counts up and
// its first answer (or its refusal) counts down; when the count reaches 0 while the timer
// is still queued, the timer is cancelled and the verification is complete: the peer
// protocol is told (VERIFY_CONFIG_COMPLETE).
#include <atomic>
#include <cstdint>

#include "daemon/support/Zel_Mutex.h"

class ClusterHost;
class TimeBlock;

class VerificationCount {
 public:
  explicit VerificationCount(ClusterHost &host);
  VerificationCount(const VerificationCount &) = delete;
  VerificationCount &operator=(const VerificationCount &) = delete;

  // Count only while a verification runs.
  void incVerifyCnt();
  void decVerifyCnt();
  uint32_t count() const { return its_Count.load(); }

  // The verification begins (TOLVA::verifyConfig) and ends (complete or timed out).
  void setInVerify(bool inVerify) { its_InVerify = inVerify; }
  bool isInVerify() const { return its_InVerify.load(); }

  // The verification's time-out timer, queued on the worker by whoever starts it; the
  // count's end cancels and deletes it.
  void setTimeOutTimer(TimeBlock *timer);
  TimeBlock *timeOutTimer();

 private:
  ClusterHost &its_Host;
  std::atomic<bool> its_InVerify{false};
  std::atomic<uint32_t> its_Count{0};
  Zel_Mutex its_Lock;  // guards the count's changes and the timer
  TimeBlock *its_pWQTSDT GUARDED_BY(its_Lock) = nullptr;
};
