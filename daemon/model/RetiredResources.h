#pragma once
// The daemon's list of retired resources (DELETE_LIST of the central object): resources
// that nothing refers to any more wait here, so that a configuration change that takes one
// back finds it again. The list keeps at most 50; the 51st retirement evicts the oldest,
// which is then marked for deletion. One list per process, with a lock of its own that
// comes after every model object's lock.
#include <cstddef>
#include <list>
#include <vector>

#include "daemon/model/ResList.h"
#include "platform/base/ThreadSafety.h"

class ResBase;

class RetiredResources {
 public:
  static constexpr std::size_t kLimit = 50;

  RetiredResources() = default;
  RetiredResources(const RetiredResources &) = delete;
  RetiredResources &operator=(const RetiredResources &) = delete;

  // What a retirement leaves to do once no lock is held any more: the retired resource's
  // event registrations to cancel and its place in LISTMGDRSRC to give up (the central
  // object's list mutex comes before objects' locks), and evicted objects to release.
  struct Aftermath {
    std::vector<ResBase *> retired;
    std::vector<ResBase *> evicted;
  };

  // TOLVA::delRes: retires `resource` (or the aggregate of a fixed constituent) when it is
  // not the daemon's own and nothing refers to it. `locked`: the caller holds the
  // resource's lock. With `later` given, the rest is handed to the caller, who runs it with
  // finish once it holds no lock; otherwise it runs before this returns.
  void delRes(ResBase *resource, bool locked, Aftermath *later = nullptr);
  // TOLVA::releaseRsrcList: retires every resource of the list, taking each off its front.
  void releaseRsrcList(std::list<ResBase *> *resources);
  // Takes a retired entry back into the model: true when it was on the list (its retired
  // mark is cleared; the caller gives back the list's reference).
  bool takeBack(ResBase *entry);

  std::size_t size();
  bool contains(ResBase *entry);
  std::vector<ResBase *> entries();

  // Cancels the retired resources' registrations, takes them out of LISTMGDRSRC, marks
  // evicted objects for deletion and gives back the retired list's references.
  static void finish(Aftermath &aftermath);

 private:
  dorv_base::AnnotatedMutex lock_;
  std::list<ResBase *> delList_ GUARDED_BY(lock_);
};

// The process's retired list.
RetiredResources &retiredResources();
