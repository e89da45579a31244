#pragma once
// Process globals of the daemon, written once at start-up (or by the thread the comment
// names) and read everywhere. The central object is gpTOLVA (TOLVA.h); the globals of the
// peer protocol and versions are in daemon/peer/PeerVersions.h.
#include <atomic>

namespace dorv_rmf2v {
class RMDaemon;
}
class OmbrelRmcp;
class Worker;
class Zel_Mutex;
class Node;
class RMACSessionV1;

// The daemon object (an OmbrelDaemon).
extern dorv_rmf2v::RMDaemon *pRMDaemon;
extern OmbrelRmcp *pRmcp;
// System-log entries are written (first-failure capture could be set up).
extern std::atomic<bool> doSysMsgLogging;
// The engine queue is ready (set by the engine queue thread).
extern std::atomic<bool> gKARVQ;
// The cluster's name, set by the central object's constructor.
extern char gMyClusterName[128];
// Serialises changes of resource trees.
extern Zel_Mutex *treeLock;
extern RMACSessionV1 *gpRMACSession;
extern Worker *gpTimerWorkerThread;
// The node object of this node.
extern Node *gpSelf;

class TOLVAMigration;
// The release-migration object, made by the central object's constructor.
extern TOLVAMigration *gpTOLVAMigration;

namespace dorv_rmf2v {
class RMVerUpd;
}
// The versioned registry writer of the daemon's classes.
extern dorv_rmf2v::RMVerUpd *gpRMVerUpd;

class Group;
// The group-services bootstrap, made by the init thread before the central object.
extern Group *gpGroup;
