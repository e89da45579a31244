#pragma once
// A model object's lock as the model's changes of lists and counts take it: taken unless
// the caller already holds it, and counted per thread. Work that must run while the thread
// holds no object's lock (a resource's recheck of its support, which reads other objects'
// lists and changes its own counts) is handed to `later` and runs when the thread's last
// such lock is released, before the operation that caused it returns.
#include <mutex>

class ResBase;

class ModelLock {
 public:
  using Work = void (*)(ResBase *object);

  ModelLock(std::mutex &mutex, bool locked);
  ~ModelLock();
  ModelLock(const ModelLock &) = delete;
  ModelLock &operator=(const ModelLock &) = delete;

  // Releases the lock early (when this guard took it).
  void unlock();

  // Runs `work` on `object` once the calling thread holds no model lock (at once when it
  // holds none). The object is held by a reference until then.
  static void later(ResBase *object, Work work);

 private:
  static void drain();

  std::unique_lock<std::mutex> guard_;
};
