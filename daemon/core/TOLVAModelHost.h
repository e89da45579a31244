/*
 * Lets model code work against the abstract ModelHost while the answers come from one central
 * object and the daemon's globals. The adapter caches nothing, so each call sees the values of
 * that moment. Bodies are in the source file, where the full types are known.
 */
#pragma once
// The central object as the model objects' host: its directory, the engine queue and the
// update controller of the daemon, and the central object's own steps for nodes.
#include "daemon/model/ModelHost.h"

// A forward declaration is enough for the reference member and keeps the large header out of this
// one.
class TOLVA;

class TOLVAModelHost : public ModelHost {
 public:
  // Only binds the reference, so the adapter can be made while its TOLVA is still under
  // construction.
  explicit TOLVAModelHost(TOLVA &tolva) : tolva_(tolva) {}
  virtual ~TOLVAModelHost() = default;

  ObjectDirectory &directory() override;
  EngineQueue *engineQueue() override;
  UpdateControl *updateControl() override;
  void postStatus() override;
  uint32_t getMyNodeNum() override;
  void setMyNodeName(const char *name) override;
  void setSelf(Node *self) override;
  uint32_t getMasterNodeNum() override;
  bool isMaster() override;
  uint64_t getMasterID() override;
  bool sendRequestMessage(std::vector<char> body) override;
  void setMasterID(uint64_t id) override;
  void setMasterName(const char *name) override;
  Equivalency *getDefaultEqu() override;
  bool updAllowed(bool wqt) override;
  void rmvExcludedNode(Node *node, bool writeRegistry) override;
  void nodeJoin(Node *node) override;
  void nodeLeave(Node *node) override;
  void providerForgetRegistration(uint32_t nodeNum) override;
  void providerUnRegister(uint32_t nodeNum) override;
  void subscriberNodeUnRegister(uint32_t nodeNum) override;
  uint32_t getTOLVAInstallVersionNum() override;
  bool codeEnabled(uint32_t code) override;
  ActionTimeouts actionTimeouts() override;
  void scheduleWork(WorkBlock *work) override;
  void regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) override;
  void unregister(EventRegistration registration) override;

 private:
  // Not owned: the central object has to outlive the adapter.
  TOLVA &tolva_;
};
