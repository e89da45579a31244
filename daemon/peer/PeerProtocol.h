#pragma once
// The daemon's side of the peer protocol over its provider group: joining and the
// synchronisation of one configuration, the message, state and leave protocols, the
// membership and the master, the worker orders and timers of the central object, and the
// quorum. Every group-services protocol reaches one of the callbacks, one notification at
// a time on a group-services dispatch thread, with the notification's values and the
// proposal that belongs to it.
//
// State: the cluster role (ClusterRole) is what the protocol decides for the whole daemon;
// the synchronisation of the protocol in flight is its JoinSync; the settle-down timer and
// the hold a join puts on it are guarded by its_Lock, which comes before the role's lock.
//
// A segment that cannot be put into its message is traced and answered with a REJECT vote;
// no exception leaves a callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/peer/GroupNotice.h"
#include "daemon/peer/JoinSync.h"
#include "daemon/peer/PeerFormats.h"
#include "daemon/peer/PeerHost.h"
#include "daemon/peer/PeerOrders.h"
#include "daemon/peer/Proposal.h"
#include "platform/base/ThreadSafety.h"

class ClusterRole;
class ModelHost;
class Node;
class Provider;
class ReplaceConfig;
class TOLVAMigration;
class UpdCtl;

class PeerProtocol {
 public:
  // `role` is the cluster role it decides; `model` the model its nodes belong to.
  PeerProtocol(ClusterRole &role, ModelHost &model, PeerHost &host, UpdCtl &updCtl, TOLVAMigration &migration,
               ReplaceConfig &replace);
  ~PeerProtocol();
  PeerProtocol(const PeerProtocol &) = delete;
  PeerProtocol &operator=(const PeerProtocol &) = delete;

  void setProvider(Provider *provider) { its_Provider = provider; }
  Provider *getProvider() const { return its_Provider; }

  // Joining and the callbacks.
  void Join();
  void JoinCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p);
  void MsgCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p);
  void StateCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p);
  void LeaveCallback(const GroupNotice &notice, std::unique_ptr<Proposal> p);
  void ErrorCallback(const GroupNotice &, std::unique_ptr<Proposal>) {}
  void ExpelCallback(const GroupNotice &, std::unique_ptr<Proposal>) {}
  void processMembership(const GroupNotice &notice, bool wasJoined);

  // Proposing for the rest of the daemon.
  std::vector<char> bldState(CVN_t cvn);
  void sendState(CVN_t cvn);
  void sendMsg(std::unique_ptr<Message> message);
  void proposeProtocol(std::unique_ptr<Proposal> &p);
  void disconnect();

  // Worker orders and timers.
  void queueOrder(tolva_work_t order);
  void doWork(tolva_work_t order);
  void doTime(PeerTimer *timer);
  void inConfig();
  void nodeJoin();
  void nodeLeave();
  void plusTotalNodeCnt();
  void minusTotalNodeCnt();
  void calculateQuorum();
  void updateQuorumState(uint32_t state);
  void postMigrationComplete();
  void sendIVN();
  void startQueuedProtocol();

  // The master has decided to start configuration.
  bool inClusterDecided() const { return sInCluster.load(); }
  bool settleDownTimerRuns() EXCLUDES(its_Lock);
  int joinRetries() const { return gJoinRetryCnt; }
  // The synchronisation state of the protocol in flight (tests).
  const JoinSync &joinSync() const { return its_Sync; }

 private:
  // The values of one notification the callbacks read.
  struct Phase;

  // Reads the notification into `phase` and turns the proposal into this node's vote
  // (CONTINUE); false, with a REJECT vote, when its segment cannot be put into the message.
  bool getPhaseInfo(Phase &phase, std::unique_ptr<Proposal> &p, const char *name);
  bool processMsg(const Phase &phase, std::unique_ptr<Proposal> &p);
  void testCVN(const Phase &phase, std::unique_ptr<Proposal> &p);
  bool verifyTOLVAVersion(const Phase &phase);
  void attachMessage(Proposal &p);
  void attachHeaderOnly(Proposal &p, MSGID kind);
  void attachConfig(Proposal &p);
  bool iAmInConfig();
  void startSettleDownTimer() REQUIRES(its_Lock);
  void cancelSettleDownTimer() REQUIRES(its_Lock);
  // Lets the held settle-down timer fire again, unless a join in progress holds it: the
  // join's end releases it.
  void releaseSettleDownHold() REQUIRES(its_Lock);
  void startConfig();
  Node *nodeOf(uint32_t nodeNum, bool create);
  int32_t memberCount();

  ClusterRole &its_Role;
  ModelHost &its_Model;
  PeerHost &its_Host;
  UpdCtl &its_UpdCtl;
  TOLVAMigration &its_Migration;
  ReplaceConfig &its_Replace;
  Provider *its_Provider = nullptr;

  // The protocol in flight (callbacks run one at a time).
  JoinSync its_Sync;
  std::atomic<bool> sInCluster{false};
  int gJoinRetryCnt = 0;

  // Guards the configuration's start, the settle-down timer and a join's hold on it.
  dorv_base::AnnotatedMutex its_Lock;
  PeerTimer *its_pSDT GUARDED_BY(its_Lock) = nullptr;
  bool sUnlock GUARDED_BY(its_Lock) = false;
};
