#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"

void TOLVA::createCmdThread() {
  Zel_Lock lock(its_CmdThreadStart);
  if (its_CmdThread) return;
  if (pRmcp) pRmcp->start();
  its_CmdThread = true;
  traceInfo(1, "TOLVA::createCmdThread() command threads started");
}
