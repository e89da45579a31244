#pragma once
// The daemon as its peer protocol, provider, update controller and migration need it: the
// stops and system-log entries, the worker, the engine's start, the gates, the join gate of
// this node and the protocol's message sending. Made by the init thread before group
// services (which need it); it reaches the central object through gpTOLVA once that exists.
#include <atomic>

#include "daemon/peer/MigrationHost.h"
#include "daemon/peer/PeerHost.h"
#include "daemon/peer/UpdCtlHost.h"

class PeerProtocol;
namespace dorv_gscl_V1 {
class GSController;
}

class TOLVAHost : public PeerHost, public UpdCtlHost, public MigrationHost {
 public:
  TOLVAHost() = default;
  ~TOLVAHost() = default;

  // The protocol that carries messages and states (set by the central object) and the
  // group-services controller (set once group services are up).
  void setProtocol(PeerProtocol *protocol) { protocol_ = protocol; }
  void setController(dorv_gscl_V1::GSController *controller) { controller_ = controller; }

  // ProviderHost
  void die(int code) override;
  void exitNoRestart(int code) override;
  void queueStartProtocol() override;
  void pause(std::chrono::seconds duration) override;
  bool isMaster() override;
  void trace(const std::string &text) override;
  void sysLog(int messageNumber) override;
  // PeerHost
  void exitProcess(int status) override;
  void sysLogText(int messageNumber, const std::string &insert) override;
  void sysLogNumbers(int messageNumber, const std::vector<int> &values) override;
  void postStatus() override;
  void initRccp() override;
  void verifyConfig() override;
  void createCmdThread() override;
  void masterChanged() override;
  void startEngine(bool first) override;
  void queueEngineWork(int reason) override;
  void updAutomation(bool on) override;
  void replicateAVN() override;
  void refreshManagedResources() override;
  void createNewConfig() override;
  void applyRequest(const char *body, size_t length) override;
  void requestNotApplied(const char *body, size_t length) override;
  bool requestUserFields() override;
  void refreshDORVActiveVersion() override;
  void setTOLVAActiveVersion(uint32_t version) override;
  void setNewCfgInit(bool on) override;
  void endVerification() override;
  bool engineStarted() override;
  void engineRestarts() override;
  bool inSession() override;
  int32_t subscriberCount() override;
  void scheduleWork(WorkBlock *work) override;
  void startTimer(TimeBlock *timer) override;
  bool testTimer(TimeBlock *timer, bool lock) override;
  void unLockTimer(TimeBlock *timer) override;
  void cancelTimer(TimeBlock *timer) override;
  // UpdCtlHost
  bool updAllowed(bool wqt) override;
  bool replicationError() override;
  uint32_t myNodeNum() override;
  void sendMsg(std::unique_ptr<Message> message) override;
  void sendState(uint64_t cvn) override;
  bool holdJoinsIfAlone() override;
  void allowJoin() override;
  void schedule(WorkBlock *work) override;
  bool onWorkerThread() override;
  std::string oldConfigPath() override;
  std::string clusterName() override;
  // PeerHost and MigrationHost
  void setInMigration(bool on) override;

 private:
  std::atomic<PeerProtocol *> protocol_{nullptr};
  std::atomic<dorv_gscl_V1::GSController *> controller_{nullptr};
};

extern TOLVAHost *gpTOLVAHost;
