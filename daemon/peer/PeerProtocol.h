#pragma once
// The daemon's side of the peer protocol over its provider group: joining and the
// synchronisation of one configuration, the message, state and leave protocols, the
// membership and the master, the worker orders and timers of the central object, and the
// quorum. Every group-services protocol reaches one of the callbacks, one notification at
// a time on a group-services dispatch thread, with the proposal that belongs to it.
//
// A segment that cannot be put into its message is traced and answered with a REJECT vote;
// no exception leaves a callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/peer/PeerFormats.h"
#include "daemon/peer/PeerHost.h"
#include "daemon/peer/PeerOrders.h"
#include "daemon/peer/Proposal.h"
#include "daemon/peer/SyncDecision.h"

class Node;
class Provider;
class ReplaceConfig;
class TOLVA;
class TOLVAMigration;
class UpdCtl;

class PeerProtocol {
 public:
  PeerProtocol(TOLVA &tolva, PeerHost &host, UpdCtl &updCtl, TOLVAMigration &migration, ReplaceConfig &replace);
  ~PeerProtocol();
  PeerProtocol(const PeerProtocol &) = delete;
  PeerProtocol &operator=(const PeerProtocol &) = delete;

  void setProvider(Provider *provider) { its_Provider = provider; }
  Provider *getProvider() const { return its_Provider; }

  // Joining and the callbacks.
  void Join();
  void JoinCallback(std::unique_ptr<Proposal> p);
  void MsgCallback(std::unique_ptr<Proposal> p);
  void StateCallback(std::unique_ptr<Proposal> p);
  void LeaveCallback(std::unique_ptr<Proposal> p);
  void ErrorCallback(std::unique_ptr<Proposal>) {}
  void ExpelCallback(std::unique_ptr<Proposal>) {}
  void processMembership(bool wasJoined);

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
  bool settleDownTimerRuns();
  int joinRetries() const { return gJoinRetryCnt; }

 private:
  bool getPhaseInfo(std::unique_ptr<Proposal> &p, const char *name);
  bool processMsg(std::unique_ptr<Proposal> &p);
  void testCVN(std::unique_ptr<Proposal> &p);
  bool verifyTOLVAVersion();
  void attachMessage(Proposal &p);
  void attachHeaderOnly(Proposal &p, MSGID kind);
  void attachConfig(Proposal &p);
  // The kind of the current notification's segment (NO_MSGID when none).
  uint32_t segmentKind() const;
  bool segmentIsLast() const;
  // The message of the proposal, complete: the received one or this node's own.
  const Message *wholeMessage(const Proposal &p) const;
  bool iAmInConfig();
  void startSettleDownTimer();
  void cancelSettleDownTimer();
  // Lets the held settle-down timer fire again, unless a join in progress holds it: the
  // join's end releases it. Callers hold its_Lock.
  void releaseSettleDownHold();
  void queueStartConfig();
  void startConfig();
  Node *nodeOf(uint32_t nodeNum, bool create);

  TOLVA &its_TOLVA;
  PeerHost &its_Host;
  UpdCtl &its_UpdCtl;
  TOLVAMigration &its_Migration;
  ReplaceConfig &its_Replace;
  Provider *its_Provider = nullptr;

  // Protocol state of the current notification (callbacks run one at a time).
  dorv_gscl_V1::ha_gs_vote_value_t sVote = dorv_gscl_V1::HA_GS_NULL_VOTE;
  Protocol_t sProtocol = NO_PROTOCOL;
  Node *spSender = nullptr;
  uint32_t sSenderID = 0;
  const char *spBuf = nullptr;
  int32_t sBufLen = 0;
  State sCState{}, sPState{};
  int32_t sCS_Len = 0, sPS_Len = 0;
  CVN_t sCCVN = 0, sPCVN = 0, sHighCVN = 0;
  SyncFlags sSync;
  bool sRCVDcfgMsg = false;
  bool sSendComplete = false;
  bool sFailedSynch = false;
  bool sRCVDError = false, sSentError = false;
  bool sSendReq = false;
  bool sSendMigrationReq = false, sSendIVN = false;
  uint32_t sProposedTOLVA_AVN = 0;
  std::unique_ptr<Message> sConfig;
  std::string spError;
  std::atomic<bool> sInCluster{false};
  int gJoinRetryCnt = 0;
  bool sUnlock = false;  // a join holds the settle-down timer; guarded by its_Lock
  std::string sMasterName;

  // Guards the configuration start, the quorum flag and the settle-down timer.
  std::mutex its_Lock;
  PeerTimer *its_pSDT = nullptr;
};
