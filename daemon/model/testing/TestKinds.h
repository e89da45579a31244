#pragma once
// Small model kinds for the tests of the model base: a resource, a group and an
// equivalency that answer the base's kind questions and keep member counts the way the
// full kinds do, and that count their destructions.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "daemon/model/ResBase.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"
#include "daemon/model/TreeLock.h"

struct Destructions {
  static std::atomic<int> &count() {
    static std::atomic<int> n{0};
    return n;
  }
  // The test kinds' objects not yet destroyed.
  static bool alive(ResBase *object) {
    std::lock_guard<std::mutex> guard(lock());
    return live().count(object) != 0;
  }
  static void born(ResBase *object) {
    std::lock_guard<std::mutex> guard(lock());
    live().insert(object);
  }
  static void died(ResBase *object) {
    std::lock_guard<std::mutex> guard(lock());
    live().erase(object);
    count().fetch_add(1);
  }

 private:
  static std::mutex &lock() {
    static std::mutex m;
    return m;
  }
  static std::set<ResBase *> &live() {
    static std::set<ResBase *> objects;
    return objects;
  }
};

class CountingKind : public ResBase {
 public:
  explicit CountingKind(ModelHost *host = nullptr) : ResBase(host) { Destructions::born(this); }
  ~CountingKind() override { Destructions::died(this); }
  void incMembCnt(int count, bool) override { adjustCount(its_MbrCnt, count); }
  void decMembCnt(int count, bool) override { adjustCount(its_MbrCnt, -count); }
};

class TestResource : public CountingKind {
 public:
  TestResource(const char *name, uint32_t type, bool managed = true, ModelHost *host = nullptr)
      : CountingKind(host), type_(type), managed_(managed) {
    setName(name);
    setKind(RESOURCE);
  }
  // A constituent leaves its aggregate when it goes.
  ~TestResource() override {
    if (aggregate_ != nullptr) aggregate_->chgResinList(CHG_REMOVE, MBRS, this, false);
  }
  uint32_t getResType() override { return type_; }
  bool onDelList() override { return retired_.load(); }
  void setDelList(bool retired) override { retired_ = retired; }
  ResBase *aggregateObject() override { return aggregate_; }
  void setAggregateObject(ResBase *aggregate) { aggregate_ = aggregate; }
  void setRootOf(Root *root) { its_pRoot = root; }
  void setInGroup(bool inGroup) { inGroup_ = inGroup; }

  // The resource rules of notReferenced.
  bool notReferenced(bool locked) override {
    std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
    if (!locked) guard.lock();
    if (type_ > WQT_TYPE_CONCURRENT) return true;
    if (referenced(this)) return false;
    if (isDeleted()) return true;
    if (type_ == WQT_TYPE_FIXED && aggregate_ != nullptr)
      return !(referenced(aggregate_) || static_cast<TestResource *>(aggregate_)->managed_);
    if (!managed_) {
      if (its_MbrRsrc != nullptr)
        for (ResBase *c : *its_MbrRsrc)
          if (referenced(c) || static_cast<TestResource *>(c)->managed_) return false;
      return true;
    }
    return false;
  }

  // In a group: its tree; otherwise the trees of its equivalencies.
  void getTrees(ResList &trees, ResBase *pRes) override {
    if (inGroup_ && its_pRoot != nullptr)
      its_pRoot->getTrees(trees, this);
    else
      visitTrees(trees, this, EQUIVS, this, pRes);
    if (pRes == nullptr) dedupeTrees(trees);
  }

 private:
  static bool referenced(ResBase *r) { return r->hasPtr(TGTS_OF) || r->hasPtr(SRC_OF) || r->hasPtr(EQUIVS); }
  uint32_t type_;
  bool managed_;
  bool inGroup_ = false;
  std::atomic<bool> retired_{false};
  ResBase *aggregate_ = nullptr;
};

class TestGroup : public CountingKind {
 public:
  explicit TestGroup(const char *name, Root *root = nullptr) {
    setName(name);
    setKind(RESGROUP);
    its_pRoot = root;
  }
  bool notReferenced(bool locked) override {
    std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
    if (!locked) guard.lock();
    return its_MbrRsrc == nullptr && itsSrcOfRel == nullptr && itsTgtOfRel == nullptr;
  }
  void getTrees(ResList &trees, ResBase *pRes) override {
    if (its_pRoot != nullptr) its_pRoot->getTrees(trees, this);
    if (pRes == nullptr) dedupeTrees(trees);
  }
};

class TestEquivalency : public CountingKind {
 public:
  explicit TestEquivalency(const char *name) {
    setName(name);
    setKind(EQUIVALENCY);
  }
  // The groups that use it as allowed nodes, with origin none.
  void getTrees(ResList &trees, ResBase *pRes) override {
    if (pRes == this) return;
    visitTrees(trees, this, TGTS_OF, nullptr, nullptr);
    visitTrees(trees, this, RG_ALLOWEDNODES, nullptr, nullptr);
    if (pRes == nullptr) dedupeTrees(trees);
  }
};

// Links a member both ways, as the kinds do: the holder's MBRS and the member's container.
inline void linkMember(ResBase &holder, ResBase &member, ObjChg_t memberList) {
  holder.chgResinList(CHG_ADD, MBRS, &member, false);
  member.chgResinList(CHG_ADD, memberList, &holder, false);
}

// Empties the process's retired list, giving back its references.
inline void clearRetired() {
  for (ResBase *entry : retiredResources().entries())
    if (retiredResources().takeBack(entry)) entry->decRef(false);
}
