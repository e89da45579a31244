#pragma once
// A queue of distinct pointers that hands them out lowest address first, the order of a
// pointer set's first element, for the evaluation queues that are filled and drained over
// and over. Pointers mostly come in rising order: one above all queued so far goes to the
// end of a sorted run, which is taken from its front; any other goes to a binary min-heap.
// The first element is the lower of the two fronts. An address set beside them answers
// membership. A pointer removed while it is at neither front stays where it is, stale,
// until it comes to a front, where it is dropped, so that both fronts are always queued
// pointers; a pointer queued again meanwhile may have two entries, of which the first to
// come up serves. Run and heap are merged into one run when stale entries outnumber the
// queued ones. An emptied queue gives its memory back, and takes again at its next first
// element what it held the last time.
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
    if (iv_queued.size() == 0) reserve();
    iv_queued.add(elem);
    if (iv_uRunFront == iv_run.size() || std::less<const T *>()(iv_run.back(), elem)) {
      if (iv_uRunFront > cv_uSlack && iv_uRunFront * 2 > iv_run.size()) dropTakenRun();
      iv_run.push_back(elem);
    } else {
      iv_heap.push_back(elem);
      std::push_heap(iv_heap.begin(), iv_heap.end(), Later());
    }
    return true;
  }

  // The queued pointer of the lowest address, or null.
  T *first() const {
    T *run = runFront();
    T *heap = heapFront();
    if (heap == nullptr) return run;
    return run == nullptr || std::less<const T *>()(heap, run) ? heap : run;
  }

  // False, and no change, when the pointer is not queued.
  bool remove(const T *elem) {
    const bool atRunFront = elem == runFront();
    const bool atHeapFront = elem == heapFront();
    if (!atRunFront && !atHeapFront && !contains(elem)) return false;
    iv_queued.remove(elem);
    if (iv_queued.size() == 0) {
      release();
      return true;
    }
    if (atRunFront) {
      ++iv_uRunFront;
      dropStaleRunFronts();
    }
    if (atHeapFront) {
      popHeap();
      dropStaleHeapFronts();
    }
    if (!atRunFront && !atHeapFront && entries() > 2 * iv_queued.size() + cv_uSlack) compact();
    return true;
  }

  void removeAll() {
    if (iv_queued.size() != 0) release();
  }

 private:
  // The heap's order: a parent never comes later than its children.
  using Later = std::greater<const T *>;
  // Stale entries tolerated beyond the queued ones before run and heap are merged.
  static constexpr std::size_t cv_uSlack = 32;

  T *runFront() const { return iv_uRunFront < iv_run.size() ? iv_run[iv_uRunFront] : nullptr; }
  T *heapFront() const { return iv_heap.empty() ? nullptr : iv_heap.front(); }
  std::size_t entries() const { return iv_run.size() - iv_uRunFront + iv_heap.size(); }

  void popHeap() {
    std::pop_heap(iv_heap.begin(), iv_heap.end(), Later());
    iv_heap.pop_back();
  }
  void dropStaleRunFronts() {
    while (iv_uRunFront < iv_run.size() && !contains(iv_run[iv_uRunFront])) ++iv_uRunFront;
  }
  void dropStaleHeapFronts() {
    while (!iv_heap.empty() && !contains(iv_heap.front())) popHeap();
  }

  // The entries taken from the run's front go, so that a queue that never empties does
  // not grow.
  void dropTakenRun() {
    iv_run.erase(iv_run.begin(), iv_run.begin() + static_cast<std::ptrdiff_t>(iv_uRunFront));
    iv_uRunFront = 0;
  }

  // One entry of each queued pointer in the run, sorted by address; the heap empties.
  void compact() {
    dropTakenRun();
    iv_run.insert(iv_run.end(), iv_heap.begin(), iv_heap.end());
    iv_heap.clear();
    std::sort(iv_run.begin(), iv_run.end(), std::less<const T *>());
    iv_run.erase(std::unique(iv_run.begin(), iv_run.end()), iv_run.end());
    iv_run.erase(std::remove_if(iv_run.begin(), iv_run.end(), [this](const T *elem) { return !contains(elem); }),
                 iv_run.end());
  }

  void reserve() {
    iv_run.reserve(iv_uRunCapacity);
    iv_heap.reserve(iv_uHeapCapacity);
  }
  void release() {
    iv_uRunCapacity = static_cast<unsigned>(iv_run.capacity());
    iv_uHeapCapacity = static_cast<unsigned>(iv_heap.capacity());
    std::vector<T *>().swap(iv_run);
    iv_uRunFront = 0;
    std::vector<T *>().swap(iv_heap);
    iv_queued.release();
  }

  std::vector<T *> iv_run;
  std::size_t iv_uRunFront = 0;
  std::vector<T *> iv_heap;
  ZelAddressSet<T> iv_queued;
  // What run and heap held when the queue last emptied.
  unsigned iv_uRunCapacity = 0;
  unsigned iv_uHeapCapacity = 0;
};
