#pragma once
// A model host of its own for tests that need model objects without a central object: a
// directory, an engine queue and an update controller the test may set, and no steps of
// the daemon.
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/WorkBlock.h"

class ModelHostFake : public ModelHost {
 public:
  ObjectDirectory &directory() override { return objects; }
  EngineQueue *engineQueue() override { return queue; }
  UpdateControl *updateControl() override { return updates; }
  void postStatus() override {}
  uint32_t getMyNodeNum() override { return myNodeNum; }
  void setMyNodeName(const char *name) override { myNodeName = name ? name : ""; }
  void setSelf(Node *) override {}
  uint32_t getMasterNodeNum() override { return masterNodeNum; }
  bool isMaster() override { return master; }
  uint64_t getMasterID() override { return masterID; }
  bool sendRequestMessage(std::vector<char> body) override {
    requestMessages.push_back(std::move(body));
    return true;
  }
  void setMasterID(uint64_t) override {}
  void setMasterName(const char *) override {}
  Equivalency *getDefaultEqu() override { return nullptr; }
  bool updAllowed(bool) override { return false; }
  void rmvExcludedNode(Node *, bool) override {}
  void nodeJoin(Node *) override {}
  void nodeLeave(Node *) override {}
  void providerForgetRegistration(uint32_t) override {}
  void providerUnRegister(uint32_t) override {}
  void subscriberNodeUnRegister(uint32_t) override {}
  uint32_t getTOLVAInstallVersionNum() override { return 0; }
  bool codeEnabled(uint32_t code) override { return activeVersion >= code; }
  ActionTimeouts actionTimeouts() override { return timeouts; }
  void scheduleWork(WorkBlock *work) override { delete work; }
  void regRsrcListBySlct(const char *, const char *, ResBase *, bool) override {}
  void unregister(EventRegistration registration) override { unregistered.push_back(registration.id); }

  ObjectDirectory objects;
  EngineQueue *queue = nullptr;
  UpdateControl *updates = nullptr;
  uint32_t myNodeNum = 0, masterNodeNum = 0;
  uint32_t activeVersion = 0x01020004;
  ActionTimeouts timeouts{60, 3, 90};
  std::string myNodeName;
  std::vector<uint32_t> unregistered;  // the ids cancelled, in order
  bool master = false;
  uint64_t masterID = 0;
  std::vector<std::vector<char>> requestMessages;  // the bodies proposed, in order
};
