#pragma once
// Key operations of collections keyed by an object's id: the key is the address of the
// id's interned-string handle, so the order is by handle address and not by text, and
// two objects whose ids have the same text share one key. T gives its id through
// getId() (a plain, virtual or inherited accessor) as an interned string with getHandle().
#include <functional>
#include <type_traits>
#include <utility>

template <class T>
struct ZelObjectCollByIdKeyOps {
  using Elem = T *;
  using Key = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<const T &>().getId().getHandle())>>;
  static_assert(std::is_pointer_v<Key>, "an id is keyed by the address of its handle");

  static Key getKey(const Elem &elem) { return elem->getId().getHandle(); }
  static int compare(const Key &key, const Elem &elem) {
    const Key other = getKey(elem);
    const std::less<Key> before;
    return before(key, other) ? -1 : (before(other, key) ? 1 : 0);
  }
};
