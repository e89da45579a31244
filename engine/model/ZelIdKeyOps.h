#pragma once
// Key operations of registries keyed by the interned handle of an object's id, for
// classes that are still incomplete where their registry is declared. Handles compare by
// address, three-way.
#include <functional>

#include "engine/foundation/ZelImmStr.h"

template <class T>
struct ZelIdKeyOps {
  using Elem = T *;
  using Key = ZelImmStr::Handle *;
  static Key getKey(const Elem &elem) { return elem->getId().getHandle(); }
  static int compare(const Key &key, const Elem &elem) { return compareKeys(key, getKey(elem)); }
  static int compareKeys(const Key &key, const Key &other) {
    const std::less<const ZelImmStr::Handle *> before;
    return before(key, other) ? -1 : (before(other, key) ? 1 : 0);
  }
};

// The same for actions, which are keyed by their action id.
template <class T>
struct ZelActionIdKeyOps {
  using Elem = T *;
  using Key = ZelImmStr::Handle *;
  static Key getKey(const Elem &elem) { return elem->getActionId().getHandle(); }
  static int compare(const Key &key, const Elem &elem) { return ZelIdKeyOps<T>::compareKeys(key, getKey(elem)); }
};
