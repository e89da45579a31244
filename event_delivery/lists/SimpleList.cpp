/*
 * Keeps two growing containers: lists that hold item pointers, and arrays that hold copies of
 * fixed-size elements. Both insert at the end, move to a larger block when full, and close the gap
 * on deletion so that the entries stay contiguous and in order. The walks share walkStep to read a
 * function's result. Nothing here locks, so a container used by several threads needs a lock
 * around it.
 */
#include "event_delivery/lists/SimpleList.h"

#include <cstring>

#include "event_delivery/lib/Memory.h"

namespace {

constexpr int GROWTH = 5;

// The walk's verdict on one function result: 1 found, 0 stopped, -1 go on.
int walkStep(int rc) { return rc == 0 ? 1 : rc == -1 ? 0 : -1; }

}  // namespace

extern "C" {

SL_List *SL_Create(void) { return static_cast<SL_List *>(doCalloc(1, sizeof(SL_List))); }

// Stores the pointer itself, so the item must outlive its place in the list. Gives 1, or 0 for a
// null list.
int SL_InsLast(SL_List *list, void *item) {
  if (!list) return 0;
  if (list->count == list->capacity) {
    int capacity = list->capacity + GROWTH;
    void **items = static_cast<void **>(doMalloc(sizeof(void *) * capacity));
    if (list->count) memcpy(items, list->items, sizeof(void *) * list->count);
    doFree(list->items);
    // The sixth item makes the capacity go from 5 to 10 in a new block, so a pointer kept into the
    // old items array is no longer valid.
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = item;
  return 1;
}

// Only a result of exactly 1 is a match. A comparison in the style of strcmp, which gives 0 for
// equal, would not work here.
int SL_FindPos(const SL_List *list, const void *key, SL_Compare compare) {
  if (!list || !list->capacity || !compare) return -1;
  for (int i = 0; i < list->count; ++i)
    if (compare(list->items[i], key) == 1) return i;
  return -1;
}

// A stored null item cannot be told from no match; SL_FindPos can tell them apart.
void *SL_Find(const SL_List *list, const void *key, SL_Compare compare) {
  int position = SL_FindPos(list, key, compare);
  return position < 0 ? nullptr : list->items[position];
}

// The new item also serves as the key. The old one is freed before its slot is overwritten, so
// with a free_item the new item must not be the pointer already stored.
int SL_FindReplace(SL_List *list, void *item, SL_Compare compare, SL_FreeItem free_item) {
  int position = SL_FindPos(list, item, compare);
  if (position < 0) return 0;
  if (free_item) free_item(list->items[position]);
  list->items[position] = item;
  return 1;
}

// Matches by address, not content, and removes the first match only. Gives the position the item
// had, or -1.
int SL_Delete(SL_List *list, void *item, SL_FreeItem free_item) {
  if (!list) return -1;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i] == item) {
      if (free_item) free_item(item);
      // Moves the later pointers down by one: deleting index 1 of 4 moves two of them.
      memmove(list->items + i, list->items + i + 1, sizeof(void *) * (list->count - i - 1));
      --list->count;
      return i;
    }
  return -1;
}

// Without a free_item the items stay the caller's. The record itself is freed, so it must come
// from SL_Create, not from the stack or from inside another structure.
void SL_DelAll(SL_List *list, SL_FreeItem free_item) {
  if (!list) return;
  if (free_item)
    for (int i = 0; i < list->count; ++i) free_item(list->items[i]);
  doFree(list->items);
  doFree(list);
}

// The function gets positions counted from 1, while SL_FindPos and SL_Delete give them counted
// from 0.
int SL_Walk(SL_List *list, int (*function)(void *item, int position)) {
  if (!list || !list->capacity || !function) return 0;
  for (int i = 0; i < list->count; ++i)
    if (int verdict = walkStep(function(list->items[i], i + 1)); verdict >= 0) return verdict;
  return 0;
}

int SL_Walk2(SL_List *list, int (*function)(void *item, void *user), void *user) {
  if (!list || !list->capacity || !function) return 0;
  for (int i = 0; i < list->count; ++i)
    if (int verdict = walkStep(function(list->items[i], user)); verdict >= 0) return verdict;
  return 0;
}

int SL_WalkVa(SL_List *list, int (*function)(void *item, va_list arguments), ...) {
  if (!list || !list->capacity || !function) return 0;
  va_list arguments;
  va_start(arguments, function);
  int result = 0;
  for (int i = 0; i < list->count; ++i) {
    va_list copy;
    // Reading a va_list uses it up, so each call gets a fresh copy; otherwise the second item's
    // call would go on where the first one stopped.
    va_copy(copy, arguments);
    int verdict = walkStep(function(list->items[i], copy));
    va_end(copy);
    if (verdict >= 0) {
      result = verdict;
      break;
    }
  }
  va_end(arguments);
  return result;
}

SA_Array *SA_Create(int element_size) {
  auto *array = static_cast<SA_Array *>(doCalloc(1, sizeof(SA_Array)));
  array->element_size = element_size;
  return array;
}

// Gives the address of the stored copy, which holds only until an insertion has to grow the array
// or a deletion shifts it. An element size of zero or less is refused with null.
void *SA_InsLast(SA_Array *array, const void *element) {
  if (!array || !element || array->element_size <= 0) return nullptr;
  if (array->count == array->capacity) {
    int capacity = array->capacity + GROWTH;
    char *items = static_cast<char *>(doMalloc(static_cast<size_t>(array->element_size) * capacity));
    if (array->count) memcpy(items, array->items, static_cast<size_t>(array->element_size) * array->count);
    doFree(array->items);
    array->items = items;
    array->capacity = capacity;
  }
  char *slot = array->items + static_cast<size_t>(array->element_size) * array->count++;
  memcpy(slot, element, array->element_size);
  return slot;
}

void SA_Delete(SA_Array *array, void *element) {
  if (!array || !array->count) return;
  char *at = static_cast<char *>(element);
  char *end = array->items + static_cast<size_t>(array->element_size) * array->count;
  // Only the exact start of a stored element is accepted: with size 8 and 3 elements, offsets 0, 8
  // and 16 are valid, while 12 and 24 are ignored.
  if (at < array->items || at >= end || (at - array->items) % array->element_size) return;
  // Later elements slide down, so the same address then holds the element that followed, if there
  // was one.
  memmove(at, at + array->element_size, end - at - array->element_size);
  --array->count;
}

int SA_Walk2(SA_Array *array, int (*function)(void *element, void *user), void *user) {
  if (!array || !array->capacity || !function) return 0;
  for (int i = 0; i < array->count; ++i)
    if (int verdict = walkStep(function(array->items + static_cast<size_t>(array->element_size) * i, user));
        verdict >= 0)
      return verdict;
  return 0;
}

// Frees only the stored bytes; anything the elements point to must be released beforehand.
void SA_Destroy(SA_Array *array) {
  if (!array) return;
  doFree(array->items);
  doFree(array);
}

}  // extern "C"
