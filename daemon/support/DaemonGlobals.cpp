/*
 * Defines the process globals with their values before start-up fills them.
 */
#include "daemon/support/DaemonGlobals.h"

char gMyClusterName[128] = "";
RMACSessionV1 *gpRMACSession = nullptr;
Worker *gpTimerWorkerThread = nullptr;
dorv_rmf2v::RMVerUpd *gpRMVerUpd = nullptr;
std::atomic<bool> gKeepDaemonAlive{false};
