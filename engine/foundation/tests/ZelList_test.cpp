// Intrusive lists and sequences: membership, moves between lists, self-unlinking, walks.
#include "engine/foundation/ZelListFor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/ZelNotification.h"
#include "engine/foundation/ZelSeqFor.h"

namespace {

// Queue and Harvest only keep the two list types apart and need no definition here. Node is
// declared early because it derives from elements of lists that name it.
struct Queue;
struct Harvest;
struct Node;
using QueueList = ZelListFor<Queue, Node>;
using HarvestList = ZelListFor<ZelOwner<Queue, Harvest>, Node>;

// An element of two lists at once.
struct Node : QueueList::Element, HarvestList::Element {
  explicit Node(int v) : value(v) {}
  int value;
};

std::vector<int> forward(const QueueList &list) {
  std::vector<int> values;
  QueueList::Cursor cursor(list);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) values.push_back(cursor.element()->value);
  return values;
}

std::vector<int> backward(const QueueList &list) {
  std::vector<int> values;
  QueueList::Cursor cursor(list);
  // Walks from the tail but inserts at the front, so the result is in list order and can be
  // compared with forward directly. A difference means that the links in the two directions
  // disagree.
  for (cursor.setToLast(); cursor.isValid(); cursor.setToPrev()) values.insert(values.begin(), cursor.element()->value);
  return values;
}

TEST(ListTest, InsertionsKeepBothWalksAndTheCountExact) {
  Node a(1), b(2), c(3), d(4), e(5);
  QueueList list;
  list.add(&b);
  list.addAsFirst(&a);
  list.addAsLast(&d);
  // The base has to be named because Node inherits these methods from two Element types. The list
  // is 1, 2, 4 at this point; the two calls put 3 before and 5 after the 4.
  d.QueueList::Element::addBefore(&c);
  d.QueueList::Element::addAfter(&e);
  EXPECT_EQ(forward(list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward(list), forward(list));
  EXPECT_EQ(list.numberOfElements(), 5u);
  EXPECT_EQ(list.getFirstElement(), &a);
  EXPECT_EQ(list.getLastElement(), &e);
  EXPECT_EQ(c.QueueList::Element::getListPrevElement(), &b);
  EXPECT_EQ(c.QueueList::Element::getListNextElement(), &d);
  EXPECT_EQ(c.QueueList::Element::getList(), &list);

  // Adding next to itself, or the head as first and the tail as last, changes nothing.
  list.addAsFirst(&a);
  list.addAsLast(&e);
  c.QueueList::Element::addBefore(&c);
  c.QueueList::Element::addAfter(&c);
  EXPECT_EQ(forward(list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list.numberOfElements(), 5u);
  // Re-adding an element of the same list moves it.
  list.addAsFirst(&d);
  // The 4 leaves its place between 3 and 5 and becomes the head; the count stays at 5 because the
  // element is unlinked before it is linked again.
  EXPECT_EQ(forward(list), (std::vector<int>{4, 1, 2, 3, 5}));
  EXPECT_EQ(backward(list), forward(list));
  EXPECT_EQ(list.numberOfElements(), 5u);
}

TEST(ListTest, AddingAnElementOfAnotherListMovesIt) {
  Node a(1), b(2);
  QueueList first;
  QueueList second;
  first.add(&a);
  first.add(&b);
  // No remove is needed first: an element has one set of links per list type, so joining second
  // takes it out of first.
  second.add(&a);
  EXPECT_EQ(first.numberOfElements(), 1u);
  EXPECT_EQ(second.numberOfElements(), 1u);
  EXPECT_TRUE(second.contains(&a));
  EXPECT_FALSE(first.contains(&a));
  EXPECT_FALSE(first.remove(&a));  // held by the other list: refused, nothing changes
  EXPECT_EQ(second.numberOfElements(), 1u);
}

TEST(ListTest, ElementsOfSeveralListsAreIndependent) {
  Node a(1), b(2);
  QueueList queue;
  HarvestList harvest;
  queue.add(&a);
  queue.add(&b);
  harvest.add(&b);
  // Each Element base has its own links, so leaving the queue does not touch the membership in
  // harvest.
  EXPECT_TRUE(queue.remove(&b));
  EXPECT_TRUE(harvest.contains(&b));
  EXPECT_EQ(harvest.getFirstElement(), &b);
  EXPECT_FALSE(b.QueueList::Element::isInList());
  EXPECT_TRUE(b.HarvestList::Element::isInList());
}

TEST(ListTest, DestroyingAnElementUnlinksItAndDestroyingTheListUnlinksAll) {
  auto middle = std::make_unique<Node>(2);
  Node a(1), c(3);
  {
    // The inner scope ends the list before a and c, so the checks after it see what the list's
    // destructor did to elements that are still alive.
    QueueList list;
    list.add(&a);
    list.add(middle.get());
    list.add(&c);
    // Destroys the element while it is linked; its neighbours 1 and 3 must then be joined in both
    // directions.
    middle.reset();
    EXPECT_EQ(forward(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(backward(list), forward(list));
    EXPECT_EQ(list.numberOfElements(), 2u);
  }
  EXPECT_FALSE(a.QueueList::Element::isInList());
  EXPECT_FALSE(c.QueueList::Element::isInList());
  EXPECT_EQ(a.QueueList::Element::getListNextElement(), nullptr);
  // The list does not own its elements, so they remain usable after it is gone.
  EXPECT_EQ(a.value, 1);
}

TEST(ListTest, RemovingUnderACursorEndsTheWalk) {
  Node a(1), b(2);
  QueueList list;
  // The cursor is created on an empty list, where setToFirst returns false, and works once
  // elements have been added.
  QueueList::Cursor cursor(list);
  EXPECT_FALSE(cursor.setToFirst());
  EXPECT_FALSE(cursor.isValid());
  list.add(&a);
  list.add(&b);
  ASSERT_TRUE(cursor.setToFirst());
  list.removeAt(cursor);
  // Removing a clears its links, so the cursor has no way on to b although b is still in the list.
  // A loop that removes as it goes cannot advance this way.
  EXPECT_FALSE(cursor.setToNext());
  EXPECT_EQ(forward(list), (std::vector<int>{2}));
  list.removeAll();
  EXPECT_TRUE(list.isEmpty());
  EXPECT_FALSE(b.QueueList::Element::isInList());
}

struct History;
// The sequence type is written out because the RecordSeq alias follows only after Record is
// complete.
struct Record : ZelSeqFor<History, Record>::Element {
  explicit Record(int v) : value(v) {}
  int value;
};
using RecordSeq = ZelSeqFor<History, Record>;

TEST(SeqTest, FirstInFirstOut) {
  Record a(1), b(2), c(3);
  RecordSeq seq;
  // An empty sequence answers with null, so a caller can drain it by calling removeFirst until
  // null comes back.
  EXPECT_EQ(seq.removeFirst(), nullptr);
  seq.add(&b);
  seq.addAsLast(&c);
  // Added in the order b, c, a, the sequence still reads a, b, c, because a goes in front.
  seq.addAsFirst(&a);
  EXPECT_EQ(seq.numberOfElements(), 3u);
  EXPECT_EQ(seq.getFirstElement(), &a);
  EXPECT_EQ(seq.getLastElement(), &c);
  EXPECT_EQ(a.getSeqNextElement(), &b);
  EXPECT_EQ(seq.removeFirst(), &a);
  EXPECT_EQ(seq.removeFirst(), &b);
  EXPECT_EQ(seq.removeFirst(), &c);  // the last one: head and tail are cleared
  EXPECT_TRUE(seq.isEmpty());
  EXPECT_EQ(seq.getFirstElement(), nullptr);
  EXPECT_EQ(seq.getLastElement(), nullptr);
  EXPECT_FALSE(seq.removeFirst());
  seq.addAsFirst(&c);  // into an empty sequence
  // Adding in front of nothing must set the tail as well as the head. The next link of c must also
  // be empty after its earlier stay in the sequence.
  EXPECT_EQ(seq.getLastElement(), &c);
  EXPECT_EQ(c.getSeqNextElement(), nullptr);
}

TEST(NotificationTest, BuildingAndSendingDoesNothing) {
  ZelNotification notification(1102, "diag.dvs", nullptr);
  // There is no result to compare, so the test passes when construction with a null last argument
  // and the sending both return.
  notification.send();
  SUCCEED();
}

}  // namespace
