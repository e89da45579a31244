#pragma once
// Process globals every daemon folder may read, written once at start-up (or by the thread
// the comment names). The globals of a folder's own objects live with them: the central
// object gpTOLVA (core/TOLVA.h), the engine queue (engineq/KARVQ.h), the node of this node
// and the tree lock (model), the group-services bootstrap and the migration object (peer).
// doSysMsgLogging, the switch of system-log entries, belongs to the catalogue and error-log
// library that extpublisher shares.
#include <atomic>

#include "daemon/support/OmbrelSysMsg.h"

class RMACSessionV1;
class Worker;
namespace dorv_rmf2v {
class RMVerUpd;
}

// The cluster's name, set by the central object's constructor.
extern char gMyClusterName[128];
// The daemon's WQT session.
extern RMACSessionV1 *gpRMACSession;
// The worker thread of deferred work and timers.
extern Worker *gpTimerWorkerThread;
// The versioned registry writer of the daemon's classes.
extern dorv_rmf2v::RMVerUpd *gpRMVerUpd;
// After a committed replacement of the configuration the master keeps running and rebuilds
// its model from the new configuration, instead of ending so that dorvd starts it again.
// Off unless the daemon is started with VEK_OMBREL_KEEP_DAEMON_ALIVE=1.
extern std::atomic<bool> gKeepDaemonAlive;
