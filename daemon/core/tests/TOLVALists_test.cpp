// The central object's object lists, class maps, gone handles and quorum texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "daemon/core/TOLVA.h"

namespace {

// The lists keep pointers only; these stand in for model objects.
std::array<char, 8> storage;
// The addresses serve only to be compared. Nothing lives behind them as a model object, so they
// must not be dereferenced, and the index has to stay below 8, the size of storage.
ResBase *object(int i) { return reinterpret_cast<ResBase *>(&storage[i]); }
ClassInfo *info(int i) { return reinterpret_cast<ClassInfo *>(&storage[i]); }

// The id fills the first of the four id words and the others stay 0, so two handles made here
// differ only in header, class or that word.
zv_resource_handle_t handle(uint16_t header, uint16_t classId, uint32_t id) {
  return zv_resource_handle_t{header, classId, {id, 0, 0, 0}};
}

}  // namespace

TEST(TOLVALists, GetFirstWithEraseEmptiesTheListInOrder) {
  TOLVA tolva;
  for (int i = 0; i < 3; ++i) tolva.enqueue(LISTNODE, object(i));
  EXPECT_EQ(tolva.getCount(LISTNODE), 3);
  EXPECT_EQ(tolva.getFirst(LISTNODE, true), object(0));
  EXPECT_EQ(tolva.getFirst(LISTNODE, true), object(1));
  EXPECT_EQ(tolva.getFirst(LISTNODE, true), object(2));
  // With the erase flag set, getFirst takes the object off the list. Three calls use up the three
  // entries, and a fourth on the empty list answers nullptr.
  EXPECT_EQ(tolva.getFirst(LISTNODE, true), nullptr);
  EXPECT_EQ(tolva.getCount(LISTNODE), 0);
}

TEST(TOLVALists, EnumerationSurvivesRemovalOfTheObjectUnderTheCursor) {
  TOLVA tolva;
  for (int i = 0; i < 4; ++i) tolva.enqueue(LISTRG, object(i));
  EXPECT_EQ(tolva.getFirst(LISTRG, false), object(0));
  // The cursor stands on object 1 now; removing it moves the cursor on.
  tolva.removeThis(LISTRG, object(1));
  EXPECT_EQ(tolva.getNext(LISTRG, false), object(2));
  ResBase *taken = nullptr;
  tolva.dequeue(LISTRG, taken);
  EXPECT_EQ(taken, object(0));
  // The list is now 2, 3 and the cursor stands on 3, because getNext has just handed out 2.
  // Erasing the last element therefore removes the entry under the cursor again, this time with
  // nothing behind it, so the next getNext must report the end.
  tolva.eraseThis(LISTRG, tolva.lastElmt(LISTRG));
  EXPECT_EQ(tolva.getNext(LISTRG, false), nullptr);
  EXPECT_EQ(tolva.snapshot(LISTRG), (std::vector<ResBase *>{object(2)}));
}

TEST(TOLVALists, RemoveThisTakesEveryOccurrence) {
  TOLVA tolva;
  tolva.enqueue(LISTEQU, object(0));
  tolva.enqueue(LISTEQU, object(1));
  tolva.enqueue(LISTEQU, object(0));
  tolva.removeThis(LISTEQU, object(0));
  EXPECT_EQ(tolva.snapshot(LISTEQU), (std::vector<ResBase *>{object(1)}));
  EXPECT_EQ(tolva.lastElmtBase(LISTEQU), object(1));
  // Preset to a non-null pointer, so that the nullptr checked below proves that dequeue writes its
  // output on an empty list too.
  ResBase *none = object(3);
  tolva.dequeue(LISTMGDREL, none);
  EXPECT_EQ(none, nullptr);
}

TEST(TOLVALists, FindFirstReturnsTheEarliestMatchAndLeavesTheCursor) {
  TOLVA tolva;
  for (int i = 0; i < 4; ++i) tolva.enqueue(LISTMGDRSRC, object(i));
  EXPECT_EQ(tolva.getFirst(LISTMGDRSRC, false), object(0));
  EXPECT_EQ(tolva.findFirst(LISTMGDRSRC, [](ResBase *o) { return o == object(2) || o == object(3); }), object(2));
  EXPECT_EQ(tolva.findFirst(LISTMGDRSRC, [](ResBase *) { return false; }), nullptr);
  // getFirst left the cursor on object 1. The searches above went on to object 2 and to the end of
  // the list, so a search that moved the shared cursor would show here.
  EXPECT_EQ(tolva.getNext(LISTMGDRSRC, false), object(1));
}

TEST(TOLVALists, ListNames) {
  char buffer[32];
  EXPECT_STREQ(TOLVA::getListName(buffer, LISTNODE), "LISTNODE");
  EXPECT_STREQ(TOLVA::getListName(buffer, LISTINVALID), "LISTINVALID");
  // Not every list value has a name of its own; these two fall back to the common text.
  EXPECT_STREQ(TOLVA::getListName(buffer, LISTTOLVACNTRL), "Unknown list");
  EXPECT_STREQ(TOLVA::getListName(buffer, LISTTEMPRSRC), "Unknown list");
}

TEST(TOLVAMaps, FirstInsertionForAKeyStays) {
  TOLVA tolva;
  tolva.mapInsert(uint16_t{12}, info(0));
  tolva.mapInsert(uint16_t{12}, info(1));
  tolva.mapInsert("VEK.Test", info(2));
  tolva.mapInsert("VEK.Test", info(3));
  EXPECT_EQ(tolva.getClsInfo(12), info(0));
  EXPECT_EQ(tolva.getClsInfo(13), nullptr);
  EXPECT_EQ(tolva.findClassByName("VEK.Test"), info(2));
  EXPECT_EQ(tolva.findClassByName("VEK.Other"), nullptr);
  // The flag is independent of the maps: it is still false although both hold entries, and changes
  // only through its setter.
  EXPECT_FALSE(tolva.getHasClsInfo());
  tolva.setHasClsInfo(true);
  EXPECT_TRUE(tolva.getHasClsInfo());
}

TEST(TOLVAHandles, GoneHandlesAreMatchedByResourceNotHeader) {
  TOLVA tolva;
  tolva.addToNotExist(handle(0x4001, 7, 99));
  // Header 0x4001 was stored and 0x0001 is asked for, yet class 7 and id 99 agree, so it matches.
  // A different id (98) or class (8) does not.
  EXPECT_TRUE(tolva.doesNotExist(handle(0x0001, 7, 99)));
  EXPECT_FALSE(tolva.doesNotExist(handle(0x4001, 7, 98)));
  EXPECT_FALSE(tolva.doesNotExist(handle(0x4001, 8, 99)));
  // The two handles differ only in the header bit 0x4000, so that bit alone decides the answer. A
  // null handle counts as not fixed.
  zv_resource_handle_t fixed = handle(0x4000, 1, 1), floating = handle(0x0000, 1, 1);
  EXPECT_TRUE(TOLVA::isAFixedRsrc(&fixed));
  EXPECT_FALSE(TOLVA::isAFixedRsrc(&floating));
  EXPECT_FALSE(TOLVA::isAFixedRsrc(nullptr));
}

TEST(TOLVATexts, QuorumTypesAndStates) {
  EXPECT_EQ(TOLVA::getQuorumTypeStr(0), "NORMAL_MODE");
  EXPECT_EQ(TOLVA::getQuorumTypeStr(3), "VELPO_MODE");
  // A code without a name is shown with its number in brackets, so the value is not lost in the
  // text.
  EXPECT_EQ(TOLVA::getQuorumTypeStr(4), "UNKNOWN [4]");
  EXPECT_EQ(TOLVA::getQuorumState(0), "HAS_QUORUM");
  EXPECT_EQ(TOLVA::getQuorumState(2), "NO_QUORUM");
  EXPECT_EQ(TOLVA::getQuorumState(7), "UNKNOWN [7]");
}
