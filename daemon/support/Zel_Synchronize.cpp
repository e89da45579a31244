#include "daemon/support/Zel_Synchronize.h"

#include <cerrno>
#include <chrono>

#include "platform/base/Clock.h"
#include "platform/rmf/RMErrors.h"

namespace {

// How often a wait under a virtual clock looks at the clock again (real time).
constexpr long VIRTUAL_POLL_NS = 2'000'000;

timespec toTimespec(std::chrono::steady_clock::duration sinceEpoch) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())};
}

bool reached(const timespec &now, const timespec &deadline) {
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

Zel_Synchronize::Zel_Synchronize() {
  pthread_condattr_init(&_condattr);
  pthread_condattr_setclock(&_condattr, CLOCK_MONOTONIC);
  if (int rc = pthread_cond_init(&_cond, &_condattr); rc != 0) {
    pthread_condattr_destroy(&_condattr);
    throw dorv_rmf2v::RMOperError("Zel_Synchronize::Zel_Synchronize", __LINE__, __FILE__, "pthread_cond_init", rc);
  }
}

Zel_Synchronize::~Zel_Synchronize() {
  pthread_cond_broadcast(&_cond);
  pthread_cond_destroy(&_cond);
  pthread_condattr_destroy(&_condattr);
}

int Zel_Synchronize::signal() {
  _signals.fetch_add(1);
  return pthread_cond_signal(&_cond);
}

int Zel_Synchronize::broadcast() {
  _signals.fetch_add(1);
  return pthread_cond_broadcast(&_cond);
}

int Zel_Synchronize::wait() {
  releasing();
  int rc = pthread_cond_wait(&_cond, getMutex());
  reacquired();
  return rc;
}

timespec Zel_Synchronize::monotonicNow() {
  return toTimespec(dorv_base::processClock().monotonic().time_since_epoch());
}

timespec Zel_Synchronize::deadlineAfter(int seconds) {
  timespec now = monotonicNow();
  return timespec{now.tv_sec + (seconds > 0 ? seconds : 0), 0};
}

int Zel_Synchronize::timedwait(const timespec *deadline) {
  int rc = dorv_base::processClock().isVirtual() ? virtualTimedwait(*deadline) : realTimedwait(*deadline);
  if (rc != 0 && rc != ETIMEDOUT && rc != EINTR)
    throw dorv_rmf2v::RMOperError("Zel_Synchronize::timedwait", __LINE__, __FILE__, "pthread_cond_timedwait", rc);
  return rc;
}

int Zel_Synchronize::realTimedwait(const timespec &deadline) {
  releasing();
  int rc = pthread_cond_timedwait(&_cond, getMutex(), &deadline);
  reacquired();
  return rc;
}

// The virtual clock does not signal this condition when a test advances it, so the wait
// looks at the clock again after a short real interval. A signal that meets the end of an
// interval is answered ETIMEDOUT by the condition; the count of signals still ends the wait
// (a waiter may return for another's signal, as from any wait on a condition).
int Zel_Synchronize::virtualTimedwait(const timespec &deadline) {
  const unsigned long signalled = _signals.load();
  while (!reached(monotonicNow(), deadline)) {
    timespec poll{};
    clock_gettime(CLOCK_MONOTONIC, &poll);
    poll.tv_nsec += VIRTUAL_POLL_NS;
    if (poll.tv_nsec >= 1'000'000'000) {
      poll.tv_sec += 1;
      poll.tv_nsec -= 1'000'000'000;
    }
    releasing();
    int rc = pthread_cond_timedwait(&_cond, getMutex(), &poll);
    reacquired();
    if (rc != ETIMEDOUT) return rc;
    if (_signals.load() != signalled) return 0;
  }
  return ETIMEDOUT;
}
