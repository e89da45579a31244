#pragma once
// The first half of the central object's start-up, on the framework's init thread: what
// the daemon must know of its cluster before it joins its peers (quorum type, node count,
// resource classes, nodes, the peer domain's quorum, the active version), then the join.
// It keeps the callbacks of the node and peer-domain registrations for as long as it
// lives, and the configuration-manager timer that runs until every node of the domain
// was reported.
#include <memory>
#include <vector>

#include "daemon/support/Zel_Mutex.h"

class ClusterHost;
class RMACCommandGroupV1;
class TimeBlock;
class VerificationCount;

class ClusterStartup {
 public:
  ClusterStartup(ClusterHost &host, VerificationCount &verification);
  // Lets the event callbacks go and ends the configuration-manager timer.
  ~ClusterStartup();
  ClusterStartup(const ClusterStartup &) = delete;
  ClusterStartup &operator=(const ClusterStartup &) = delete;

  // The steps of initConfig, in their order.
  void initConfig();
  void registerQuorumType();
  void getNodeCnt();
  void initClassInfo(RMACCommandGroupV1 *group);
  void initNodes();
  void initQuorum();
  // Defines the daemon's audit-log resource (VEK.AuditLog "Ombrel", naming its message
  // catalogue and the description of its entries): in the group when one is given (sent by
  // its maker; the answer's response is kept until this object goes), else at once.
  void initAuditLogEntry(RMACCommandGroupV1 *group);
  // Stops the configuration-manager timer started by getNodeCnt (nothing when not queued).
  void stopCFGSDT();
  // The callbacks of the registrations go (their session must have ended first).
  void releaseEventCallbacks();

  ClusterHost &host() { return its_Host; }

 private:
  class ConfigManagerTimer;

  ClusterHost &its_Host;
  VerificationCount &its_Verification;
  std::vector<std::shared_ptr<void>> its_EventCallbacks;
  // The responses of defines submitted in a command group.
  std::vector<std::shared_ptr<void>> its_GroupResponses;
  Zel_Mutex its_TimerLock;
  TimeBlock *its_pCFGSDT GUARDED_BY(its_TimerLock) = nullptr;
};
