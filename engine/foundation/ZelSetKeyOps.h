#pragma once
// Key operations of the pointer sets: the key is the pointer itself, ordered by address.
// Addresses are compared, never subtracted.
#include <functional>

template <class P>
struct ZelSetKeyOps;

template <class T>
struct ZelSetKeyOps<T *> {
  using Elem = T *;
  using Key = T *;
  static const Key &getKey(const Elem &elem) { return elem; }
  static int compare(const Key &key, const Elem &elem) {
    const std::less<const T *> before;
    return before(key, elem) ? -1 : (before(elem, key) ? 1 : 0);
  }
};
