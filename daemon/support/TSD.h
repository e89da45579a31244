#pragma once
// Per-thread values: each thread that uses a TSD object gets its own value of type T, made
// on first use. A thread's value is freed when the thread ends; the value of the thread
// that destroys the TSD object is freed with it.
#include <pthread.h>

#include <list>

template <class T>
class TSD {
 public:
  TSD() {
    pthread_key_create(&key_, &destroyValue);
    pthread_setspecific(key_, nullptr);
  }
  ~TSD() {
    delete static_cast<T *>(pthread_getspecific(key_));
    pthread_setspecific(key_, nullptr);
    pthread_key_delete(key_);
  }
  TSD(const TSD &) = delete;
  TSD &operator=(const TSD &) = delete;

 protected:
  // The calling thread's value, made with T's default value on first use.
  T &value() {
    auto *current = static_cast<T *>(pthread_getspecific(key_));
    if (!current) {
      current = new T();
      pthread_setspecific(key_, current);
    }
    return *current;
  }

 private:
  static void destroyValue(void *value) { delete static_cast<T *>(value); }

  pthread_key_t key_;
};

// A per-thread flag, false on a thread that never set it.
class TSD_Bool : public TSD<bool> {
 public:
  operator bool() { return value(); }
  operator unsigned int() { return value() ? 1u : 0u; }
  TSD_Bool &operator=(bool flag) {
    value() = flag;
    return *this;
  }
};

// A per-thread list of untyped pointers, empty on a thread that never used it.
class TSD_List : public TSD<std::list<void *>> {
 public:
  std::list<void *> *operator->() { return &value(); }
};
