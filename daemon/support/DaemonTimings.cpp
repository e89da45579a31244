/*
 * Keeps one table of timings behind a mutex, copied whole in and out, so that no reader sees a
 * half-written table.
 */
#include "daemon/support/DaemonTimings.h"

#include "platform/base/ThreadSafety.h"

namespace {

dorv_base::AnnotatedMutex timingsLock;
DaemonTimings inForce GUARDED_BY(timingsLock);

}  // namespace

DaemonTimings daemonTimings() {
  dorv_base::MutexLock lock(timingsLock);
  return inForce;
}

void setDaemonTimings(const DaemonTimings &timings) {
  dorv_base::MutexLock lock(timingsLock);
  inForce = timings;
}
