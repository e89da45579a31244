/*
 * Keeps a lock-protected list of elements together with the list of iterators walking it, so that
 * a deletion can correct each iterator's position. Elements are allocated and freed by the pool,
 * and iterators are registered on creation and unregistered when freed. Admission control shares
 * the same lock: a waiter sleeps on a condition variable until the element count falls to a
 * threshold derived from maximum and percent. Deleting an element does not wake waiters, so
 * EDC_pool_safety_signal has to be called after deletions.
 */
#include "event_delivery/ipc/server/Pool.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lists/SimpleList.h"

// The mutex and condition variable need construction, so the pool is made with new and ended with
// delete, while elements and iterators use the doCalloc and doFree pair. A maximum of 0, the
// default, disables waiting.
struct EDC_pool {
  std::mutex lock;  // guards the lists
  std::condition_variable reduced;
  SL_List elements{};
  SL_List iterators{};
  int element_size = 0;
  int maximum = 0;
  int percent = 50;
  EDC_pool_match match = nullptr;
};

namespace {

constexpr const char *MODULE = "ed_c_pool";

int clampPercent(int percent) { return percent >= 100 ? 99 : percent <= 0 ? 1 : percent; }

// Multiplies before dividing to keep precision, then rounds down: 50 percent of 5 gives 2. The
// floor of 1 matters for small pools, where 50 percent of 1 would give 0 and demand an empty pool.
int thresholdOf(const EDC_pool &pool) {
  int threshold = static_cast<int>(static_cast<long>(pool.percent) * pool.maximum / 100);
  return threshold < 1 ? 1 : threshold;
}

}  // namespace

extern "C" {

EDC_pool *EDC_init_pool(int element_size) {
  auto *pool = new (std::nothrow) EDC_pool;
  if (!pool) {
    fprintf(stderr, "*** OVERFLOW *** Not enough memory to create pool.\n");
    return nullptr;
  }
  pool->element_size = element_size;
  ED_TRACE(ED_TR2, MODULE, "Created pool: list = %p, element size = %d", static_cast<void *>(&pool->elements),
           element_size);
  return pool;
}

EDC_pool *EDC_init_pool_safe(int element_size, int maximum, int percent) {
  EDC_pool *pool = EDC_init_pool(element_size);
  if (!pool) {
    ED_TRACE(ED_ERR, MODULE, "Connection Pool not generated");
    return nullptr;
  }
  pool->maximum = maximum;
  pool->percent = clampPercent(percent);
  ED_TRACE(ED_TR1, MODULE, "Added safety to pool max[%d] @[%d] condition [%s]", pool->maximum, pool->percent, "Set");
  return pool;
}

// Frees the remaining elements and also the iterators still registered, so neither may be used or
// freed by their holders afterwards.
void EDC_destroy_pool(EDC_pool *pool) {
  if (!pool) return;
  pool->reduced.notify_all();
  for (int i = 0; i < pool->elements.count; ++i) doFree(pool->elements.items[i]);
  doFree(pool->elements.items);
  for (int i = 0; i < pool->iterators.count; ++i) doFree(pool->iterators.items[i]);
  doFree(pool->iterators.items);
  delete pool;
}

void EDC_set_pool_match(EDC_pool *pool, EDC_pool_match match) {
  if (pool) pool->match = match;
}

// The element is zero-filled and stays owned by the pool; release it with EDC_free_pool_elt. It
// goes last, so an iterator already under way still reaches it.
void *EDC_alloc_pool_elt(EDC_pool *pool) {
  if (!pool) return nullptr;
  void *element = doCalloc(1, static_cast<size_t>(pool->element_size));
  std::lock_guard<std::mutex> hold(pool->lock);
  SL_InsLast(&pool->elements, element);
  return element;
}

void EDC_free_pool_elt(EDC_pool *pool, void *element) {
  if (!pool || !element) return;
  ED_TRACE(ED_TR2, MODULE, "Deleting item %p from pool %p ", element, static_cast<void *>(pool));
  std::lock_guard<std::mutex> hold(pool->lock);
  const int before = pool->elements.count;
  const int position = SL_Delete(&pool->elements, element, nullptr);
  // A negative position means the element is not in this pool, and it must then not be freed.
  if (position < 0) return;
  doFree(element);
  for (int i = 0; i < pool->iterators.count; ++i) {
    auto *iterator = static_cast<EDC_pool_iterator *>(pool->iterators.items[i]);
    // Later elements have moved down one place. With A, B, C and an iterator on B (current 1),
    // deleting B makes current 0, so the next step returns C instead of skipping it. Deleting C
    // leaves current at 1.
    if (iterator->current >= position) {
      ED_TRACE(ED_TR2, MODULE, "Decrementing iterator %p (current = %d, pool = %p)", static_cast<void *>(iterator),
               iterator->current, static_cast<void *>(pool));
      --iterator->current;
    }
  }
  ED_TRACE(ED_TR2, MODULE, "Number of Elements from [%d] to [%d]", before, pool->elements.count);
}

int EDC_get_pool_count(EDC_pool *pool) {
  if (!pool) return 0;
  std::lock_guard<std::mutex> hold(pool->lock);
  return pool->elements.count;
}

int EDC_get_pool_maximum(EDC_pool *pool) { return pool ? pool->maximum : 0; }

int EDC_get_pool_percent(EDC_pool *pool) { return pool ? pool->percent : 0; }

EDC_pool_iterator *EDC_init_pool_browse(EDC_pool *pool) {
  if (!pool) return nullptr;
  auto *iterator = static_cast<EDC_pool_iterator *>(doCalloc(1, sizeof(EDC_pool_iterator)));
  iterator->pool = pool;
  iterator->current = -1;
  std::lock_guard<std::mutex> hold(pool->lock);
  SL_InsLast(&pool->iterators, iterator);
  ED_TRACE(ED_TR2, MODULE, "New iterator @ %p (current = %d, pool = %p)", static_cast<void *>(iterator),
           iterator->current, static_cast<void *>(pool));
  return iterator;
}

// At the end the position stays put, so a later call can return an element appended meanwhile. The
// lock covers the step only, not the caller's use of the element.
void *EDC_pool_browse_next(EDC_pool_iterator *iterator) {
  if (!iterator) return nullptr;
  EDC_pool *pool = iterator->pool;
  std::lock_guard<std::mutex> hold(pool->lock);
  if (iterator->current + 1 >= pool->elements.count) return nullptr;
  return pool->elements.items[++iterator->current];
}

// Each step takes and releases the lock itself, so the match function runs without it and may call
// pool functions. Without a match function the result is null.
void *EDC_pool_browse_next_match(EDC_pool_iterator *iterator, void *value) {
  if (!iterator || !iterator->pool->match) return nullptr;
  void *element;
  while ((element = EDC_pool_browse_next(iterator)))
    if (iterator->pool->match(element, value)) return element;
  return nullptr;
}

void EDC_free_pool_iterator(EDC_pool_iterator *iterator) {
  if (!iterator) return;
  EDC_pool *pool = iterator->pool;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    // The iterator leaves the list before it is freed; otherwise a later deletion would adjust
    // released memory.
    SL_Delete(&pool->iterators, iterator, nullptr);
  }
  doFree(iterator);
}

int EDC_pool_resume_threshold(EDC_pool *pool) { return pool ? thresholdOf(*pool) : 0; }

// Waiting starts at the maximum but ends only at the lower threshold: with 10 and 50 percent, a
// pool of 10 must shrink to 5. The caller is not told whether the pool shrank or keep_waiting
// refused.
void EDC_pool_safety_wait(EDC_pool *pool, EDC_pool_keep_waiting keep_waiting, void *argument) {
  if (!pool || pool->maximum <= 0) return;
  std::unique_lock<std::mutex> hold(pool->lock);
  if (pool->elements.count < pool->maximum) return;
  ED_TRACE(ED_WNG, MODULE, "Number of connections [%d] meets or exceeds [%d]", pool->elements.count, pool->maximum);
  ED_TRACE(ED_WNG, MODULE, "Waiting for pool of [%d] elements to be reduced.", pool->elements.count);
  const int threshold = thresholdOf(*pool);
  while (pool->elements.count > threshold) {
    // Asked before the first sleep as well as after each wake-up, with the lock held. The callback
    // must not call pool functions that take this lock, since the mutex is not recursive.
    if (keep_waiting && !keep_waiting(argument)) return;
    pool->reduced.wait(hold);
  }
  ED_TRACE(ED_WNG, MODULE, "Pool reduced - will continue.");
}

void EDC_pool_safety_signal(EDC_pool *pool) {
  if (!pool || pool->maximum <= 0) return;
  std::lock_guard<std::mutex> hold(pool->lock);
  const int threshold = thresholdOf(*pool);
  ED_TRACE(ED_TR2, MODULE, "Safety Signal - curr [%d] safety [%d]  @[%d] percent of [%d]", pool->elements.count,
           threshold, pool->percent, pool->maximum);
  if (pool->elements.count <= threshold) {
    ED_TRACE(ED_TR2, MODULE, "Safety Met");
    pool->reduced.notify_all();
  }
}

// Change whatever keep_waiting reads before calling this. Taking the lock keeps the wake-up from
// falling between a waiter's question and its sleep, where it would be lost.
void EDC_pool_wake(EDC_pool *pool) {
  if (!pool) return;
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->reduced.notify_all();
}

}  // extern "C"
