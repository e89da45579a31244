#pragma once
// The daemon's list of retired resources (DELETE_LIST of the central object): resources
// that nothing refers to any more wait here, so that a configuration change that takes one
// back finds it again. The list keeps at most 50; the 51st retirement evicts the oldest,
// which is then marked for deletion. One list per process, with a lock of its own that
// comes after every model object's lock.
#include <cstddef>
#include <list>
#include <mutex>
#include <vector>

#include "daemon/model/ResList.h"

class ResBase;

class RetiredResources {
 public:
  static constexpr std::size_t kLimit = 50;

  RetiredResources() = default;
  RetiredResources(const RetiredResources &) = delete;
  RetiredResources &operator=(const RetiredResources &) = delete;

  // TOLVA::delRes: retires `resource` (or the aggregate of a fixed constituent) when it is
  // not the daemon's own and nothing refers to it. `locked`: the caller holds the
  // resource's lock. Evicted objects are released once this list's lock is dropped: with
  // `evicted` given they are handed to the caller, who releases them (releaseEvicted) when
  // it holds no lock any more; otherwise before this returns.
  void delRes(ResBase *resource, bool locked, std::vector<ResBase *> *evicted = nullptr);
  // TOLVA::releaseRsrcList: retires every resource of the list, taking each off its front.
  void releaseRsrcList(std::list<ResBase *> *resources);
  // Takes a retired entry back into the model: true when it was on the list (its retired
  // mark is cleared; the caller gives back the list's reference).
  bool takeBack(ResBase *entry);

  std::size_t size();
  bool contains(ResBase *entry);
  std::vector<ResBase *> entries();

  // Marks evicted objects for deletion and gives back the retired list's references.
  static void releaseEvicted(std::vector<ResBase *> &evicted);

 private:
  std::mutex lock_;
  std::list<ResBase *> delList_;
};

// The process's retired list.
RetiredResources &retiredResources();
