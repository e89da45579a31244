#pragma once
// A pointer set that costs two words while empty: its set is created on the first
// insertion and deleted again when the last element goes. Most engine objects have no
// dependents, so their dependency records stay this small.
//
// RemoveCursor walks a collection whose action on each element takes that element out
// (or destroys the collection): every pass restarts at the lowest address, so nothing the
// action does to the tree can leave the walk on a stale position. An action that leaves
// its element in place would make the walk return it forever; that breaks the contract
// and stops the engine, as does a second remove cursor on the same collection.
#include <cstdint>

#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"

template <class Part, class T>
class ZelDynamicPtrColl {
public:
  class Coll : public ZelGlobClassPool<Part, Coll, 32>::Element, public ZelGlobPoolPtrSet<T *, Part, 32, 8, 32, 8> {};

  class Cursor : public Coll::Cursor {
  public:
    explicit Cursor(const ZelDynamicPtrColl &coll) : Coll::Cursor(notEmpty(coll)) {}

  private:
    static const Coll &notEmpty(const ZelDynamicPtrColl &coll) {
      ZEL_ASSERT(coll.iv_pColl != nullptr);
      return *coll.iv_pColl;
    }
  };

  class RemoveCursor {
  public:
    explicit RemoveCursor(ZelDynamicPtrColl &coll) : iv_coll(coll) {
      ZEL_ASSERT(coll.iv_pfDeleted == nullptr);
      coll.iv_pfDeleted = &iv_fDeleted;
    }
    ~RemoveCursor() {
      if (iv_fDeleted == 0) iv_coll.iv_pfDeleted = nullptr;
    }
    RemoveCursor(const RemoveCursor &) = delete;
    RemoveCursor &operator=(const RemoveCursor &) = delete;

    // Positions on the lowest address still present; 0 when the collection is empty or
    // was destroyed.
    int setToFirst() {
      if (iv_fDeleted != 0 || iv_coll.iv_pColl == nullptr) return 0;
      typename Coll::Cursor cursor(*iv_coll.iv_pColl);
      cursor.setToFirst();
      // The previous action must have taken its element out.
      ZEL_ASSERT(cursor.element() != iv_pObject);
      iv_pObject = cursor.element();
      return 1;
    }
    T *const &element() const { return iv_pObject; }

  private:
    ZelDynamicPtrColl &iv_coll;
    T *iv_pObject = nullptr;
    std::int32_t iv_fDeleted = 0;
  };

  ZelDynamicPtrColl() = default;
  ZelDynamicPtrColl(const ZelDynamicPtrColl &) = delete;
  ZelDynamicPtrColl &operator=(const ZelDynamicPtrColl &) = delete;
  ~ZelDynamicPtrColl() {
    delete iv_pColl;
    if (iv_pfDeleted != nullptr) *iv_pfDeleted = 1;
  }

  // Adding a present pointer changes nothing.
  void add(T *elem) {
    if (iv_pColl == nullptr) iv_pColl = new Coll;
    typename Coll::Cursor cursor(*iv_pColl);
    if (!iv_pColl->locate(elem, cursor)) iv_pColl->addAt(elem, cursor);
  }
  int remove(T *elem) {
    if (iv_pColl == nullptr || !iv_pColl->remove(elem)) return 0;
    if (iv_pColl->isEmpty()) {
      delete iv_pColl;
      iv_pColl = nullptr;
    }
    return 1;
  }
  int contains(T *elem) const { return iv_pColl != nullptr && iv_pColl->contains(elem) ? 1 : 0; }
  int isEmpty() const { return iv_pColl == nullptr ? 1 : 0; }

private:
  Coll *iv_pColl = nullptr;
  std::int32_t *iv_pfDeleted = nullptr;
};
