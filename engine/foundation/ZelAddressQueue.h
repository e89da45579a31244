#pragma once
// A queue of distinct pointers that hands them out lowest address first, the order of a
// pointer set's first element, for the evaluation queues that are filled and drained over
// and over. Pointers mostly come in rising order: one above all queued so far goes to the
// end of a sorted run, which is taken from its front; any other goes to a binary min-heap,
// whose members an address set tells. The first element is the lower of the two fronts.
// Membership in the run is a binary search. A pointer removed while it is at neither front
// stays where it is: in the run marked by the lowest bit of its word (which keeps the run
// sorted), in the heap stale once it has left the set, until it comes to a front, where it
// is dropped, so that both fronts are always queued pointers. A pointer queued again
// meanwhile is added as a new one; where it goes to the heap beside a stale entry of its
// own, whichever of the two comes up first serves.
// Run and heap are merged into one run when stale entries outnumber the queued ones. An
// emptied queue gives its memory back, and takes again at its next first element what it
// held the last time. Addresses are compared as words, whose order is the pointers' own on
// the flat address space the engine runs on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/foundation/ZelAddressSet.h"

template <class T>
class ZelAddressQueue {
 public:
  bool contains(const T *elem) const { return iv_inHeap.contains(elem) || inRun(wordOf(elem)); }
  unsigned numberOfElements() const { return iv_uCount; }
  bool isEmpty() const { return iv_uCount == 0; }

  // False, and no change, when the pointer is queued already. The common add, of a pointer
  // above all queued ones into a run with room, is all that is inline, so that it is small
  // enough to be inlined where the rules queue resources.
  bool add(T *elem) {
    static_assert(alignof(T) >= 2, "the lowest bit of an address marks a removed entry of the run");
    const Word word = wordOf(elem);
    if (iv_uRunFront != iv_run.size() && iv_run.back() < word && iv_uHeapCeiling < word &&
        iv_run.size() != iv_run.capacity() && !isTrimDue()) {
      iv_run.push_back(word);
      ++iv_uCount;
      return true;
    }
    return addOther(elem);
  }

  // The queued pointer of the lowest address, or null.
  T *first() const {
    if (iv_heap.empty()) return iv_uRunFront < iv_run.size() ? pointerOf(iv_run[iv_uRunFront]) : nullptr;
    const Word heap = iv_heap.front();
    if (iv_uRunFront == iv_run.size() || heap < iv_run[iv_uRunFront]) return pointerOf(heap);
    return pointerOf(iv_run[iv_uRunFront]);
  }

  // False, and no change, when the pointer is not queued.
  bool remove(const T *elem) {
    if (iv_uRunFront == iv_run.size() || iv_run[iv_uRunFront] != wordOf(elem)) return removeOffRunFront(elem);
    ++iv_uRunFront;
    while (iv_uRunFront < iv_run.size() && isMarked(iv_run[iv_uRunFront])) ++iv_uRunFront;
    if (--iv_uCount == 0) release();
    return true;
  }

  void removeAll() {
    if (iv_uCount != 0) release();
  }

 private:
  using Word = std::uintptr_t;
  // The heap's order: a parent never comes later than its children.
  using Later = std::greater<Word>;
  static constexpr Word cv_uMark = 1;
  // Stale entries tolerated beyond the queued ones before run and heap are merged.
  static constexpr std::size_t cv_uSlack = 32;

  static Word wordOf(const T *elem) { return reinterpret_cast<Word>(elem); }
  static T *pointerOf(Word word) { return reinterpret_cast<T *>(word); }
  static bool isMarked(Word word) { return (word & cv_uMark) != 0; }

  // The slower paths of add and remove, apart so that the common ones stay short.
  [[gnu::noinline]] bool addOther(T *elem) {
    const Word word = wordOf(elem);
    if (iv_uRunFront != iv_run.size() && !(iv_run.back() < word)) return addBelowRunEnd(elem);
    if (iv_inHeap.contains(elem)) return false;
    if (iv_uCount == 0) reserve();
    if (isTrimDue()) dropTakenRun();
    iv_run.push_back(word);
    ++iv_uCount;
    return true;
  }
  bool addBelowRunEnd(T *elem) {
    // A pointer queued again is most often the one queued last.
    if (iv_run.back() == wordOf(elem) || contains(elem)) return false;
    iv_inHeap.add(elem);
    iv_uHeapCeiling = std::max(iv_uHeapCeiling, wordOf(elem));
    iv_heap.push_back(wordOf(elem));
    std::push_heap(iv_heap.begin(), iv_heap.end(), Later());
    ++iv_uCount;
    return true;
  }
  bool removeOffRunFront(const T *elem) {
    const Word word = wordOf(elem);
    bool stale = false;
    if (!iv_heap.empty() && iv_heap.front() == word) {
      iv_inHeap.remove(elem);
      popHeap();
      while (!iv_heap.empty() && !iv_inHeap.contains(pointerOf(iv_heap.front()))) popHeap();
      if (iv_heap.empty()) iv_uHeapCeiling = 0;
    } else if (iv_inHeap.contains(elem)) {
      iv_inHeap.remove(elem);
      stale = true;
    } else if (Word *entry = findInRun(word)) {
      *entry |= cv_uMark;
      stale = true;
    } else {
      return false;
    }
    if (--iv_uCount == 0)
      release();
    else if (stale && entries() > 2 * std::size_t{iv_uCount} + cv_uSlack)
      compact();
    return true;
  }

  // The entries taken from the run's front are many enough to go.
  bool isTrimDue() const { return iv_uRunFront > cv_uSlack && iv_uRunFront * 2 > iv_run.size(); }
  std::size_t entries() const { return iv_run.size() - iv_uRunFront + iv_heap.size(); }
  const Word *lowerBoundInRun(Word word) const {
    return std::lower_bound(iv_run.data() + iv_uRunFront, iv_run.data() + iv_run.size(), word);
  }
  bool inRun(Word word) const {
    // Pointers queued below the run's front, the common case of the heap, skip the search.
    if (iv_uRunFront == iv_run.size() || word < iv_run[iv_uRunFront]) return false;
    const Word *at = lowerBoundInRun(word);
    return at != iv_run.data() + iv_run.size() && *at == word;
  }
  Word *findInRun(Word word) {
    Word *at = const_cast<Word *>(lowerBoundInRun(word));
    return at != iv_run.data() + iv_run.size() && *at == word ? at : nullptr;
  }

  void popHeap() {
    std::pop_heap(iv_heap.begin(), iv_heap.end(), Later());
    iv_heap.pop_back();
  }

  // The entries taken from the run's front go, so that a queue that never empties does
  // not grow.
  [[gnu::noinline]] void dropTakenRun() {
    iv_run.erase(iv_run.begin(), iv_run.begin() + static_cast<std::ptrdiff_t>(iv_uRunFront));
    iv_uRunFront = 0;
  }

  // Every queued pointer once in the run, sorted; the heap and its set empty.
  void compact() {
    dropTakenRun();
    iv_run.erase(std::remove_if(iv_run.begin(), iv_run.end(), isMarked), iv_run.end());
    for (const Word word : iv_heap) {
      if (!iv_inHeap.contains(pointerOf(word))) continue;
      iv_inHeap.remove(pointerOf(word));
      iv_run.push_back(word);
    }
    iv_heap.clear();
    iv_uHeapCeiling = 0;
    iv_inHeap.release();
    std::sort(iv_run.begin(), iv_run.end());
  }

  [[gnu::noinline]] void reserve() {
    iv_run.reserve(iv_uRunCapacity);
    iv_heap.reserve(iv_uHeapCapacity);
  }
  void release() {
    iv_uRunCapacity = static_cast<unsigned>(iv_run.capacity());
    iv_uHeapCapacity = static_cast<unsigned>(iv_heap.capacity());
    std::vector<Word>().swap(iv_run);
    iv_uRunFront = 0;
    std::vector<Word>().swap(iv_heap);
    iv_uHeapCeiling = 0;
    iv_inHeap.release();
    iv_uCount = 0;
  }

  // Sorted from iv_uRunFront on; entries before it are taken.
  std::vector<Word> iv_run;
  std::size_t iv_uRunFront = 0;
  std::vector<Word> iv_heap;
  // No pointer above it is in the heap: the highest that went into it since it was last
  // empty, 0 with none.
  Word iv_uHeapCeiling = 0;
  ZelAddressSet<T> iv_inHeap;
  unsigned iv_uCount = 0;
  // What run and heap held when the queue last emptied.
  unsigned iv_uRunCapacity = 0;
  unsigned iv_uHeapCapacity = 0;
};
