/*
 * Stands between model objects and a real host and forwards most calls unchanged, so the objects
 * behave as they would with that host. Two calls stop here: a selection goes to the observer the
 * test has set, and a cancelled registration is written to a list. The observer and the list share
 * one mutex, so the test may set or read them while other threads use the host.
 */
#pragma once
// A model host for tests that passes everything on to another host (a central object's)
// and lets the test see the registrations the model asks for: selections registered and
// registrations cancelled. Objects built with it live in the other host's directory.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon/model/ModelHost.h"

class ObservingModelHost : public ModelHost {
 public:
  using SelectionObserver =
      std::function<void(const std::string &selectString, const std::string &className, ResBase *owner, bool chkCtrl)>;

  // Only a reference is kept, so the inner host must outlive this object.
  explicit ObservingModelHost(ModelHost &inner) : inner_(inner) {}

  // What the host does for a selection instead of registering it (nothing by default).
  void observeSelections(SelectionObserver observer) {
    // A later call replaces the earlier observer, and an empty function brings back the default of
    // doing nothing.
    std::lock_guard<std::mutex> guard(lock_);
    selections_ = std::move(observer);
  }
  // The ids of the registrations cancelled, in order.
  std::vector<uint32_t> unregistered() {
    // Returns a copy, so the test can examine it while further cancellations are being added.
    std::lock_guard<std::mutex> guard(lock_);
    return unregistered_;
  }

  ObjectDirectory &directory() override { return inner_.directory(); }
  EngineQueue *engineQueue() override { return inner_.engineQueue(); }
  UpdateControl *updateControl() override { return inner_.updateControl(); }
  void postStatus() override { inner_.postStatus(); }
  uint32_t getMyNodeNum() override { return inner_.getMyNodeNum(); }
  void setMyNodeName(const char *name) override { inner_.setMyNodeName(name); }
  void setSelf(Node *self) override { inner_.setSelf(self); }
  uint32_t getMasterNodeNum() override { return inner_.getMasterNodeNum(); }
  bool isMaster() override { return inner_.isMaster(); }
  uint64_t getMasterID() override { return inner_.getMasterID(); }
  bool sendRequestMessage(std::vector<char> body) override { return inner_.sendRequestMessage(std::move(body)); }
  void setMasterID(uint64_t id) override { inner_.setMasterID(id); }
  void setMasterName(const char *name) override { inner_.setMasterName(name); }
  Equivalency *getDefaultEqu() override { return inner_.getDefaultEqu(); }
  bool updAllowed(bool wqt) override { return inner_.updAllowed(wqt); }
  void rmvExcludedNode(Node *node, bool writeRegistry) override { inner_.rmvExcludedNode(node, writeRegistry); }
  void nodeJoin(Node *node) override { inner_.nodeJoin(node); }
  void nodeLeave(Node *node) override { inner_.nodeLeave(node); }
  void providerForgetRegistration(uint32_t nodeNum) override { inner_.providerForgetRegistration(nodeNum); }
  void providerUnRegister(uint32_t nodeNum) override { inner_.providerUnRegister(nodeNum); }
  void subscriberNodeUnRegister(uint32_t nodeNum) override { inner_.subscriberNodeUnRegister(nodeNum); }
  uint32_t getTOLVAInstallVersionNum() override { return inner_.getTOLVAInstallVersionNum(); }
  bool codeEnabled(uint32_t code) override { return inner_.codeEnabled(code); }
  ActionTimeouts actionTimeouts() override { return inner_.actionTimeouts(); }
  // The item is handed on as it is; this class neither keeps nor deletes it.
  void scheduleWork(WorkBlock *work) override { inner_.scheduleWork(work); }
  void regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) override {
    // The observer is copied under the lock and called after its release. It may therefore call
    // observeSelections or unregistered itself, which would otherwise lock the same non-recursive
    // mutex twice.
    SelectionObserver observer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      observer = selections_;
    }
    // Null texts become empty strings, because building a std::string from a null pointer is
    // undefined.
    if (observer) observer(selectString ? selectString : "", className ? className : "", owner, chkCtrl);
  }
  // The inner host is not told, so a registration it holds under this id stays in place. An id
  // cancelled twice appears twice in the list.
  void unregister(EventRegistration registration) override {
    std::lock_guard<std::mutex> guard(lock_);
    unregistered_.push_back(registration.id);
  }

 private:
  ModelHost &inner_;
  std::mutex lock_;
  SelectionObserver selections_;
  std::vector<uint32_t> unregistered_;
};
