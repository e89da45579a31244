/*
 * Traces why the daemon ends, runs the installed leave function if there is one and aborts; the
 * function pointer is atomic, so threads can set and read it without a lock.
 */
#include "daemon/support/Die.h"

#include <atomic>
#include <cstdlib>

#include "daemon/support/OmbrelTrace.h"

namespace {
std::atomic<DieLeave> installedLeave{nullptr};
}

void setDieLeave(DieLeave leave) { installedLeave = leave; }

void die(int code, unsigned line, const char *file) {
  if (code == DIE_ON_REQUEST)
    traceError("die(): TOLVA is exiting - as required by request  (%d) [%s]:%d!", code, file, line);
  else
    traceError("die(): TOLVA is exiting due to unrecoverable error code (%d) [%s]:%d!", code, file, line);
  if (DieLeave leave = installedLeave.load()) leave();
  std::abort();
}
