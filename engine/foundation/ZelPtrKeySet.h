#pragma once
// Typed pointer sets: one key set bound to one node policy through the static operations
// table of that combination. Elements are pointers stored as pointer-sized words.
#include <cstdint>

#include "engine/foundation/ZelBTreeKeySetOps.h"
#include "engine/foundation/ZelKeySetElemOps.h"
#include "engine/foundation/ZelSetKeyOps.h"

using ZelKeySetWord = std::uintptr_t;
using ZelKeySetWordOps = ZelKeySetElemOps<ZelKeySetWord>;

template <class KeyOps, class NodeOps>
class ZelPtrKeySet : public ZelBTreeKeySet<KeyOps> {
  static_assert(sizeof(typename KeyOps::Elem) == sizeof(ZelKeySetWord), "an element is one word");

public:
  using TableOps = ZelBTreeKeySetOps<KeyOps, ZelKeySetWordOps, NodeOps>;
  ZelPtrKeySet() : ZelBTreeKeySet<KeyOps>(TableOps::cv_ops) {}
};

template <class P, class Word, class NodeOps>
class ZelCastSet;

// A set of pointers ordered by address; each pointer is stored as one Word.
template <class T, class Word, class NodeOps>
class ZelCastSet<T *, Word, NodeOps> : public ZelBTreeKeySet<ZelSetKeyOps<T *>> {
  static_assert(sizeof(Word) == sizeof(T *), "a pointer is stored in a word of its own size");

public:
  using TableOps = ZelBTreeKeySetOps<ZelSetKeyOps<T *>, ZelKeySetElemOps<Word>, NodeOps>;
  ZelCastSet() : ZelBTreeKeySet<ZelSetKeyOps<T *>>(TableOps::cv_ops) {}
};

// The pointer set that the engine declares.
template <class P, class NodeOps>
class ZelPtrSet : public ZelCastSet<P, ZelKeySetWord, NodeOps> {};
