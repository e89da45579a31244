// The central object as the daemon builds it: its state, then the platform objects and
// threads it owns, in the order the rest of the daemon relies on.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/core/internal/WKThread.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/PublisherLink.h"
#include "daemon/model/TreeLock.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/peer/TOLVAProvider.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"
#include "event/publisher/TolvaPublisher.h"
#include "grindle/stream/ZelStream.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

constexpr const char *ENGINE_FILE = "/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS";
// Takes the cluster name and then a class name: cluster "c1" with "VEK.Ombrel" gives
// /var/zv/c1/log/mc/VEK.Ombrel/oldConfig.
constexpr const char *OLD_CONFIG_DIRECTORY = "/var/zv/%s/log/mc/%s/oldConfig";
constexpr uint32_t SESSION_OPTIONS = 2;

}  // namespace

// The delegated default constructor runs first, so the members are set up before this body. The
// steps below depend on their order, since later objects are built from references to earlier
// ones.
TOLVA::TOLVA(OmbrelRmcp *rmcp) : TOLVA() {
  pRmcp = rmcp;
  if (!gpTOLVAHost) gpTOLVAHost = new TOLVAHost();
  gpTOLVAMigration = new TOLVAMigration(gpTOLVAHost);
  // The global and the member name the same mutex, so code that locks through either excludes the
  // other.
  treeLock = its_OwnTreeLock = new Zel_Mutex();

  its_Role.setIdentity(rmcp->getNodeNumber());
  std::string cluster = rmcp->getClusterName();
  // snprintf cuts a name that is too long for the array and still terminates it; the path below
  // uses the name as cut.
  std::snprintf(gMyClusterName, sizeof gMyClusterName, "%s", cluster.c_str());
  char path[1024];
  std::snprintf(path, sizeof path, OLD_CONFIG_DIRECTORY, gMyClusterName, "VEK.Ombrel");
  its_OldConfigFile = path;
  traceInfo(1, "TOLVA::TOLVA() cluster name = %s node id = 0x%llx", gMyClusterName,
            static_cast<unsigned long long>(rmcp->getNodeId()));

  // Made before the thread on the next line, which is handed the session.
  gpRMACSession = new RMACSessionV1(RMAC_TRACE_LEVEL_FYI, nullptr, 0, SESSION_OPTIONS);
  pWorkerThread = new WKThread(gpRMACSession);

  // The loop below holds the constructor until the worker reports that it runs; it polls without a
  // time limit.
  gpTimerWorkerThread = new Worker();
  while (!gpTimerWorkerThread->isRunning()) std::this_thread::sleep_for(daemonTimings().workerStartPoll);

  // Filled in before tolvaAttr is handed to the provider further down.
  tolvaAttr.instNO = getMyNodeNum();
  tolvaAttr.myID = getMyNodeNum();
  traceInfo(1, "TOLVA::TOLVA() tolvaAttr.vn = %d", tolvaAttr.vn);

  setLogicDeck(ENGINE_FILE);

  gpRMVerUpd = new dorv_rmf2v::RMVerUpd(cluster_objects, num_cluster_objects, rmcp, gMyClusterName);
  gpUpdCtl = new UpdCtl(*gpTOLVAHost, gpRMVerUpd, rmcp->getTree());
  uint64_t cvn = 0;
  // The role takes the version only when it could be read; otherwise the initial 0 is not passed
  // on.
  if (gpUpdCtl->getCVN(cvn, false)) its_Role.setCommittedVersion(cvn);
  // The lambda captures this and asks for the flag at each call, so the queue sees a deck loaded
  // later, and this object has to outlive the queue's use of it.
  gpKARVQ = new KARVQ([this] { return getLogicDeckLoaded(); });
  gpKARVQ->setCentralObject(this);
  // The publisher traces and logs through the daemon from its first line on.
  linkPublisherToDaemon();
  gpPubM = new TolvaPublisher(gpKARVQ);
  gpReplaceConfig = new ReplaceConfig(*gpTOLVAHost, *gpTOLVAHost, *gpUpdCtl);
  gpReplaceConfig->records().setRcpOwner(rmcp);
  // Dereferences the update controller, migration and replace-config pointers, so those objects
  // must exist by now.
  its_Protocol = new PeerProtocol(its_Role, its_ModelHost, *gpTOLVAHost, *gpUpdCtl, *gpTOLVAMigration, *gpReplaceConfig);
  // From here on the host's sendMsg, sendState and queueStartProtocol reach a protocol; before,
  // they did nothing.
  gpTOLVAHost->setProtocol(its_Protocol);

  // Without a group or its controller no provider is made, and the constructor still completes.
  if (gpGroup && gpGroup->getController()) {
    traceInfo(1, "TOLVA::TOLVA() calling new TOLVAProvider...");
    auto *provider = new TOLVAProvider(*gpGroup->getController(), tolvaAttr, *gpTOLVAHost, *its_Protocol);
    setProvider(provider, provider);
  }
  traceHandler = zel_createTraceHandler(0, 0, 0, 0);
}
