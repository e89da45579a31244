#include "daemon/model/ModelLock.h"

#include <utility>
#include <vector>

#include "daemon/model/ResBase.h"

namespace {

struct Deferred {
  ResBase *object;
  ModelLock::Work work;
};

// Per thread: the model locks held through ModelLock, the work waiting for the last of them
// and whether that work is running.
thread_local int tHeld = 0;
thread_local std::vector<Deferred> tDeferred;
thread_local bool tDraining = false;

}  // namespace

ModelLock::ModelLock(std::mutex &mutex, bool locked) {
  if (locked) return;
  guard_ = std::unique_lock<std::mutex>(mutex);
  ++tHeld;
}

ModelLock::~ModelLock() { unlock(); }

void ModelLock::unlock() {
  if (!guard_.owns_lock()) return;
  guard_.unlock();
  if (--tHeld == 0) drain();
}

void ModelLock::later(ResBase *object, Work work) {
  // The reference is taken without the object's lock, which the caller may hold.
  if (object == nullptr || !object->holdForWalk()) return;
  tDeferred.push_back({object, work});
  if (tHeld == 0) drain();
}

void ModelLock::drain() {
  if (tDraining) return;
  tDraining = true;
  while (!tDeferred.empty()) {
    Deferred next = tDeferred.front();
    tDeferred.erase(tDeferred.begin());
    next.work(next.object);
    next.object->decRef(false);
  }
  tDraining = false;
}
