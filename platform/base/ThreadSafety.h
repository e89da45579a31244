#pragma once
// Lock annotations checked by clang's -Wthread-safety, and a mutex that carries them.
// Under other compilers the macros expand to nothing and the types are plain wrappers.
//
// A field guarded by a lock is declared `GUARDED_BY(lock_)`; a function that must be
// called with the lock held is declared `REQUIRES(lock_)`, one that takes it itself
// `EXCLUDES(lock_)`. Locks the analysis understands are `dorv_base::AnnotatedMutex`
// (held through `MutexLock` or, where a condition variable waits, `UniqueMutexLock`)
// and any class declared `CAPABILITY("mutex")`.

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VEK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VEK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VEK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VEK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VEK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VEK_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) VEK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VEK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) VEK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VEK_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VEK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VEK_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VEK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VEK_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) VEK_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VEK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VEK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VEK_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) VEK_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VEK_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace dorv_base {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") AnnotatedMutex {
 public:
  AnnotatedMutex() = default;
  AnnotatedMutex(const AnnotatedMutex&) = delete;
  AnnotatedMutex& operator=(const AnnotatedMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the analysis that the caller holds this mutex through a lock it cannot follow (one
  // kept in a member for an object's life, or a callback run under it). Checks nothing.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

  // For std::unique_lock, which condition variables wait with.
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds an AnnotatedMutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(AnnotatedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  AnnotatedMutex& mutex_;
};

// Holds an AnnotatedMutex for its scope and lets a condition variable wait on it.
class SCOPED_CAPABILITY UniqueMutexLock {
 public:
  explicit UniqueMutexLock(AnnotatedMutex& mutex) ACQUIRE(mutex) : lock_(mutex.native()) {}
  ~UniqueMutexLock() RELEASE() {}
  UniqueMutexLock(const UniqueMutexLock&) = delete;
  UniqueMutexLock& operator=(const UniqueMutexLock&) = delete;

  // Releases and retakes the lock for a scope of its own (the analysis sees it as held).
  void unlock() RELEASE() { lock_.unlock(); }
  void lock() ACQUIRE() { lock_.lock(); }

  // What std::condition_variable waits with; the lock is held again when a wait returns.
  std::unique_lock<std::mutex>& waitable() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// A std::recursive_mutex the analysis knows as a lock. The analysis sees no re-entry: a
// function holding it reaches another that takes it again only through calls the analysis
// does not follow (virtual calls, as one class's creation looking up another).
class CAPABILITY("mutex") AnnotatedRecursiveMutex {
 public:
  AnnotatedRecursiveMutex() = default;
  AnnotatedRecursiveMutex(const AnnotatedRecursiveMutex&) = delete;
  AnnotatedRecursiveMutex& operator=(const AnnotatedRecursiveMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds an AnnotatedRecursiveMutex for its scope.
class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(AnnotatedRecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  AnnotatedRecursiveMutex& mutex_;
};

}  // namespace dorv_base
