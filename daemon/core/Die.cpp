/*
 * Traces the reason, leaves the daemon group while the process still can, then aborts. The order
 * matters because abort() runs no destructors or exit handlers that could do the leaving later.
 */
#include "daemon/core/Die.h"

#include <cstdlib>

#include "daemon/core/OmbrelTrace.h"
#include "daemon/core/TOLVA.h"

void die(int code, unsigned line, const char *file) {
  if (code == 0)
    traceError("die(): TOLVA is exiting - as required by request  (%d) [%s]:%d!", code, file, line);
  else
    traceError("die(): TOLVA is exiting due to unrecoverable error code (%d) [%s]:%d!", code, file, line);
  if (gpTOLVA && gpTOLVA->isJoined()) {
    traceError("die(): calling goodbyeGroup() to exit TOLVA daemon group...");
    gpTOLVA->goodbyeGroup();
  }
  std::abort();
}
