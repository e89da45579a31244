#pragma once
/* The two containers of the event-integration client: SL_ lists of item pointers and SA_
 * arrays of fixed-size elements stored by value. Both grow by five entries at a time.
 *
 * Walk functions: a return of 0 stops the walk with the result 1 (found), -1 stops it with
 * the result 0; any other value goes on. A walk that reaches the end gives 0. */
#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SL_List {
  void **items;
  int capacity;
  int count;
} SL_List;

typedef struct SA_Array {
  char *items;
  int capacity;
  int count;
  int element_size;
} SA_Array;

typedef int (*SL_Compare)(const void *item, const void *key); /* 1 when they match */
typedef void (*SL_FreeItem)(void *item);

/* A new empty list on the heap (a zeroed SL_List record is an empty list as well). */
SL_List *SL_Create(void);
int SL_InsLast(SL_List *list, void *item);
int SL_FindPos(const SL_List *list, const void *key, SL_Compare compare);
void *SL_Find(const SL_List *list, const void *key, SL_Compare compare);
int SL_FindReplace(SL_List *list, void *item, SL_Compare compare, SL_FreeItem free_item);
int SL_Delete(SL_List *list, void *item, SL_FreeItem free_item);
/* Frees every item, the item array and the list record. */
void SL_DelAll(SL_List *list, SL_FreeItem free_item);
int SL_Walk(SL_List *list, int (*function)(void *item, int position));
int SL_Walk2(SL_List *list, int (*function)(void *item, void *user), void *user);
int SL_WalkVa(SL_List *list, int (*function)(void *item, va_list arguments), ...);

SA_Array *SA_Create(int element_size);
void *SA_InsLast(SA_Array *array, const void *element);
void SA_Delete(SA_Array *array, void *element);
int SA_Walk2(SA_Array *array, int (*function)(void *element, void *user), void *user);
void SA_Destroy(SA_Array *array);

#ifdef __cplusplus
}
#endif
