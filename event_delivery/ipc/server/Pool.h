#pragma once
/* An element pool: fixed-size elements in order of arrival, iterators that survive the
 * deletion of any element, and an admission limit on which an accept thread waits while the
 * pool holds the maximum and until it is down to the resume threshold. The pool is safe to
 * use from several threads. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct EDC_pool EDC_pool;

typedef struct EDC_pool_iterator {
  EDC_pool *pool;
  int current; /* position of the element last returned; -1 before the first */
} EDC_pool_iterator;

/* Whether an element matches a value (non-zero: it does). */
typedef int (*EDC_pool_match)(void *element, void *value);
/* Whether an admission wait is still wanted (non-zero: go on waiting). */
typedef int (*EDC_pool_keep_waiting)(void *argument);

EDC_pool *EDC_init_pool(int element_size);
/* percent is clamped to 1 to 99; a maximum of 0 or less means no maximum. */
EDC_pool *EDC_init_pool_safe(int element_size, int maximum, int percent);
void EDC_destroy_pool(EDC_pool *pool);
void EDC_set_pool_match(EDC_pool *pool, EDC_pool_match match);

void *EDC_alloc_pool_elt(EDC_pool *pool);
void EDC_free_pool_elt(EDC_pool *pool, void *element);
int EDC_get_pool_count(EDC_pool *pool);
int EDC_get_pool_maximum(EDC_pool *pool);
int EDC_get_pool_percent(EDC_pool *pool);

EDC_pool_iterator *EDC_init_pool_browse(EDC_pool *pool);
void *EDC_pool_browse_next(EDC_pool_iterator *iterator);
void *EDC_pool_browse_next_match(EDC_pool_iterator *iterator, void *value);
void EDC_free_pool_iterator(EDC_pool_iterator *iterator);

/* The number of elements at or below which a waiting accept resumes. */
int EDC_pool_resume_threshold(EDC_pool *pool);
/* Waits while the pool holds the maximum or more, until it is down to the threshold, or
 * until keep_waiting (when given) says no after a wake-up. */
void EDC_pool_safety_wait(EDC_pool *pool, EDC_pool_keep_waiting keep_waiting, void *argument);
/* Wakes a waiting accept when the pool is down to the threshold. */
void EDC_pool_safety_signal(EDC_pool *pool);
/* Wakes every waiting accept, so that each asks whether it still wants to wait. */
void EDC_pool_wake(EDC_pool *pool);

#ifdef __cplusplus
}
#endif
