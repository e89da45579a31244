// Lists of pointers and arrays of elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_delivery/lib/Memory.h"
#include "event_delivery/lists/SimpleList.h"

namespace {

// Exercises two containers: SL_List, which stores the caller's pointers, and SA_Array, which
// stores copies of the elements. The items are local integers, so lists declared on the stack
// release only their pointer block, and the deletion test passes a function that counts instead of
// freeing. Searches take an equality function such as intsEqual, called with the item and the key.
int intsEqual(const void *item, const void *key) { return *static_cast<const int *>(item) == *static_cast<const int *>(key); }

TEST(Lists, GrowByFiveAndKeepTheirOrder) {
  SL_List list{};
  int values[7] = {0, 1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(SL_InsLast(&list, &values[i]), 1);
  EXPECT_EQ(list.capacity, 5);
  SL_InsLast(&list, &values[5]);
  // The sixth item no longer fits the first block of five.
  EXPECT_EQ(list.capacity, 10);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list.items[i], &values[i]);
  int key = 3;
  EXPECT_EQ(SL_FindPos(&list, &key, intsEqual), 3);
  EXPECT_EQ(SL_Find(&list, &key, intsEqual), &values[3]);
  // The address of key is not in the list, and without a function its value 3 finds nothing.
  EXPECT_EQ(SL_FindPos(&list, &key, nullptr), -1);
  SL_List empty{};
  EXPECT_EQ(SL_FindPos(&empty, &key, intsEqual), -1);
  doFree(list.items);
}

int gFreed = 0;
void countFree(void *) { ++gFreed; }

TEST(Lists, DeleteAndReplace) {
  SL_List *list = SL_Create();
  int a = 1, b = 2, c = 3, other = 9, b2 = 2;
  SL_InsLast(list, &a);
  SL_InsLast(list, &b);
  SL_InsLast(list, &c);
  gFreed = 0;
  // Deletion goes by the pointer itself, and a miss must not call the free function.
  EXPECT_EQ(SL_Delete(list, &other, countFree), -1);
  EXPECT_EQ(gFreed, 0);
  EXPECT_EQ(SL_Delete(list, &a, countFree), 0);
  EXPECT_EQ(gFreed, 1);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->items[0], &b);
  // Finds b because b2 has the same value, hands the old pointer to countFree and puts the new one
  // in its place.
  EXPECT_EQ(SL_FindReplace(list, &b2, intsEqual, countFree), 1);
  EXPECT_EQ(list->items[0], &b2);
  SL_DelAll(list, countFree);
  // One call from the deletion, one from the replacement and two for the items left make 4.
  EXPECT_EQ(gFreed, 4);
}

TEST(Lists, WalksStopOnTheFunctionsWord) {
  // The walk goes on while the function returns 1. Both 0 and -1 stop it at the second item, but
  // only 0 makes the walk return 1; a walk to the end returns 0.
  struct Case {
    int stopAt, stopWith, result, visited;
  } cases[] = {{2, 0, 1, 2}, {2, -1, 0, 2}, {0, 0, 0, 3}};
  for (const Case &c : cases) {
    SL_List list{};
    int values[3] = {1, 2, 3};
    for (int &v : values) SL_InsLast(&list, &v);
    struct State {
      int stopAt, stopWith, visited;
    } state{c.stopAt, c.stopWith, 0};
    int result = SL_Walk2(
        &list,
        [](void *item, void *user) {
          auto *s = static_cast<State *>(user);
          ++s->visited;
          return *static_cast<int *>(item) == s->stopAt ? s->stopWith : 1;
        },
        &state);
    EXPECT_EQ(result, c.result) << c.stopWith;
    EXPECT_EQ(state.visited, c.visited) << c.stopWith;
    doFree(list.items);
  }
  EXPECT_EQ(SL_Walk(nullptr, [](void *, int) { return 0; }), 0);
}

TEST(Lists, ArraysHoldCopies) {
  SA_Array *array = SA_Create(sizeof(int));
  std::vector<int> stored;
  // The loop variable changes after each insertion, so the values collected below show that copies
  // were stored.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(*static_cast<int *>(SA_InsLast(array, &i)), i);
  EXPECT_EQ(array->capacity, 10);
  // The offset is in bytes and picks the third element, the value 2.
  SA_Delete(array, array->items + 2 * sizeof(int));
  int outside = 0;
  // A pointer from outside the array removes nothing.
  SA_Delete(array, &outside);
  SA_Walk2(
      array,
      [](void *element, void *user) {
        static_cast<std::vector<int> *>(user)->push_back(*static_cast<int *>(element));
        return 1;
      },
      &stored);
  EXPECT_EQ(stored, (std::vector<int>{0, 1, 3, 4, 5, 6}));
  SA_Destroy(array);
}

}  // namespace
