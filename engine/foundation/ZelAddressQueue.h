#pragma once
// A queue of distinct pointers that hands them out lowest address first, the order of a
// pointer set's first element, for the evaluation queues that are filled and drained over
// and over: a binary min-heap of the addresses, and an index of the queued ones that
// answers membership. A pointer removed while it is not the lowest stays in the heap,
// stale, until it comes to the top, where it is dropped; a pointer queued again meanwhile
// may have two entries, of which the first to come up serves. The heap is compacted when
// stale entries outnumber the queued ones, and an emptied queue lets go of its memory.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/foundation/ZelAddressSet.h"

template <class T>
class ZelAddressQueue {
 public:
  bool contains(const T *elem) const { return iv_queued.contains(elem); }
  unsigned numberOfElements() const { return static_cast<unsigned>(iv_queued.size()); }
  bool isEmpty() const { return iv_queued.size() == 0; }

  // False, and no change, when the pointer is queued already.
  bool add(T *elem) {
    if (contains(elem)) return false;
    iv_queued.add(elem);
    iv_heap.push_back(elem);
    std::push_heap(iv_heap.begin(), iv_heap.end(), Later());
    return true;
  }

  // The queued pointer of the lowest address, or null.
  T *first() {
    while (!iv_heap.empty()) {
      T *top = iv_heap.front();
      if (contains(top)) return top;
      popTop();
    }
    return nullptr;
  }

  // False, and no change, when the pointer is not queued.
  bool remove(const T *elem) {
    if (!contains(elem)) return false;
    iv_queued.remove(elem);
    if (iv_queued.size() == 0) {
      release();
      return true;
    }
    if (iv_heap.front() == elem)
      popTop();
    else if (iv_heap.size() > 2 * iv_queued.size() + cv_uSlack)
      compact();
    return true;
  }

  void removeAll() { release(); }

 private:
  // The heap's order: a parent never comes later than its children.
  using Later = std::greater<const T *>;
  // Stale entries tolerated beyond the queued ones before the heap is compacted.
  static constexpr std::size_t cv_uSlack = 32;

  void popTop() {
    std::pop_heap(iv_heap.begin(), iv_heap.end(), Later());
    iv_heap.pop_back();
  }

  // Keeps one entry of each queued pointer: sorted by address, which is a heap.
  void compact() {
    std::sort(iv_heap.begin(), iv_heap.end(), std::less<const T *>());
    iv_heap.erase(std::unique(iv_heap.begin(), iv_heap.end()), iv_heap.end());
    iv_heap.erase(std::remove_if(iv_heap.begin(), iv_heap.end(), [this](const T *elem) { return !contains(elem); }),
                  iv_heap.end());
  }

  void release() {
    iv_heap = {};
    iv_queued.release();
  }

  std::vector<T *> iv_heap;
  ZelAddressSet<T> iv_queued;
};
