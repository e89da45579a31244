#include "daemon/support/DaemonGlobals.h"

std::atomic<bool> doSysMsgLogging{false};
char gMyClusterName[128] = "";
RMACSessionV1 *gpRMACSession = nullptr;
Worker *gpTimerWorkerThread = nullptr;
dorv_rmf2v::RMVerUpd *gpRMVerUpd = nullptr;
