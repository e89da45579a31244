#pragma once
// What the objects of the model need of the daemon around them, handed to every model
// object's constructor: the directory they register in and are found through, the engine
// work queue, the update controller of cluster-wide registry updates, and what the central
// object knows and does about this node, the master, the peer group and the host
// membership. The central object's implementation forwards to itself (TOLVAModelHost).
#include <cstdint>
#include <vector>

#include "daemon/model/EventRegistration.h"

class EngineQueue;
class Equivalency;
class Node;
class ObjectDirectory;
class ResBase;
class UpdateControl;
class WorkBlock;

class ModelHost {
 public:
  virtual ObjectDirectory &directory() = 0;
  // The engine work queue and the update controller; null while there is none.
  virtual EngineQueue *engineQueue() = 0;
  virtual UpdateControl *updateControl() = 0;

  virtual void postStatus() = 0;
  // This node and the master, as the central object keeps them.
  virtual uint32_t getMyNodeNum() = 0;
  virtual void setMyNodeName(const char *name) = 0;
  virtual void setSelf(Node *self) = 0;
  virtual uint32_t getMasterNodeNum() = 0;
  // This node is the master, and the master's 64-bit node id (TOLVA::getMasterID); a host
  // outside a peer group is no master.
  virtual bool isMaster() { return false; }
  virtual uint64_t getMasterID() { return 0; }
  // Proposes a request message with `body` to the peer group (TOLVA::sendMsg); false when
  // there is no group to send it to.
  virtual bool sendRequestMessage(std::vector<char>) { return false; }
  virtual void setMasterID(uint64_t id) = 0;
  virtual void setMasterName(const char *name) = 0;
  // The default node equivalency (null before the start-up made it).
  virtual Equivalency *getDefaultEqu() = 0;
  // May a cluster-wide registry update start (`wqt`: one caused by WQT observations).
  virtual bool updAllowed(bool wqt) = 0;
  // A node that leaves the model leaves the control class's excluded nodes.
  virtual void rmvExcludedNode(Node *node, bool writeRegistry) = 0;
  // TOLVA::nodeJoin and TOLVA::nodeLeave: a node's daemon joined or left the host membership.
  virtual void nodeJoin(Node *node) = 0;
  virtual void nodeLeave(Node *node) = 0;
  // Provider::findReg with remove true, and Provider::UnRegister.
  virtual void providerForgetRegistration(uint32_t nodeNum) = 0;
  virtual void providerUnRegister(uint32_t nodeNum) = 0;
  // TOLVASubscriber::nodeUnRegister.
  virtual void subscriberNodeUnRegister(uint32_t nodeNum) = 0;
  // TOLVAMigration::getTOLVAInstallVersionNum.
  virtual uint32_t getTOLVAInstallVersionNum() = 0;
  // TOLVA::codeEnabled: the cluster's active version is at least `code`.
  virtual bool codeEnabled(uint32_t code) = 0;
  // The control class's TimeOut and ResourceRestartTimeOut (seconds) and its RetryCount, as
  // the daemon holds them.
  struct ActionTimeouts {
    uint32_t timeOut;
    uint32_t retryCount;
    uint32_t resourceRestartTimeOut;
  };
  virtual ActionTimeouts actionTimeouts() = 0;
  // Queues work on the worker (nothing without one).
  virtual void scheduleWork(WorkBlock *work) = 0;
  // TOLVA::regRsrcListBySlct: registers for the events of the resources of `className`
  // that `selectString` selects, on behalf of `owner`.
  virtual void regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) = 0;
  // ResBase::unregister: cancels a registration the object gave up (its callback already
  // inert) without waiting, and releases the callback once its cancellation was answered.
  virtual void unregister(EventRegistration registration) = 0;

 protected:
  ~ModelHost() = default;
};
