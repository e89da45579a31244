/*
 * Defines the daemon's process globals with empty starting values: code that runs before they are
 * set finds null, false or an empty name.
 */
#include "daemon/core/DaemonGlobals.h"

dorv_rmf2v::RMDaemon *pRMDaemon = nullptr;
OmbrelRmcp *pRmcp = nullptr;
std::atomic<bool> doSysMsgLogging{false};
std::atomic<bool> gKARVQ{false};
char gMyClusterName[128] = "";
Zel_Mutex *treeLock = nullptr;
RMACSessionV1 *gpRMACSession = nullptr;
Worker *gpTimerWorkerThread = nullptr;
Node *gpSelf = nullptr;
TOLVAMigration *gpTOLVAMigration = nullptr;
dorv_rmf2v::RMVerUpd *gpRMVerUpd = nullptr;
Group *gpGroup = nullptr;
