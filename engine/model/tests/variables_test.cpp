/*
 * Checks how a resource stores its variables, whom it tells of a change, and how it lists and
 * records them. The fixture registers a recorder on the variable v of the resource r; on a notice
 * the recorder reads the value back from the resource, so a test can compare the sequence of
 * notices with the final state. Writes to other names do not reach the recorder. The registration
 * has to end before the recorder does, either at teardown or when the resource is destroyed.
 */
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/testing/ModelFixture.h"

namespace {

// Records every change it is told of.
class Recorder : public ZelVariable::Dependent {
 public:
  void variableChanged(ZelVariable::ChangeDescriptor *descriptor) override {
    changes.push_back(descriptor->iv_pResource->getVariable(descriptor->iv_hVariable));
  }
  void breakDependency(ZelResource *resource) override {
    // The destruction of the resource leads here. The flag keeps TearDown from using r once more,
    // as it no longer points to a live resource.
    broken = true;
    resource->removeDependency(watched, this);
  }
  void restoreDependency(ZelResource *) override {}
  ZelImmStr::Handle *watched = nullptr;
  std::vector<std::uint32_t> changes;
  bool broken = false;
};

class VariablesTest : public ModelFixture {
 protected:
  void SetUp() override {
    r = resource("r");
    recorder.watched = name("v");
    r->addDependency(recorder.watched, &recorder);
  }
  void TearDown() override {
    // The recorder is destroyed before the members of the base class, so it has to be taken off
    // the resource while both still live.
    if (!recorder.broken) r->removeDependency(recorder.watched, &recorder);
  }
  ZelResource *r = nullptr;
  Recorder recorder;
};

TEST_F(VariablesTest, WritesNotifyOnlyWhenTheValueChanges) {
  r->setVarInt("v", 0);  // missing: nothing
  r->setVarInt("v", 5);
  r->setVarInt("v", 5);  // same value: nothing
  // The number stays 5, but a text where there was none is a change: this gives the second 5 of
  // the expected list.
  r->setVar("v", 5, "x");
  r->setVar("v", 5, "x");
  r->setVarInt("v", 0);  // has a text: the number and the text go
  EXPECT_EQ((std::vector<std::uint32_t>{5, 5, 0}), recorder.changes);
  EXPECT_EQ(0U, r->getVarInt("v"));
  EXPECT_EQ(nullptr, r->getVarStr("v"));
}

TEST_F(VariablesTest, ATextWriteNotifiesWhenTheNumberOrAnyCharacterOfTheTextDiffers) {
  r->setVar("v", 5, "abc");
  // A comparison that ended with the shorter text would take ab and abc for equal.
  r->setVar("v", 5, "ab");   // a prefix of the held text
  r->setVar("v", 5, "abcd");  // the held text is a prefix of it
  r->setVar("v", 5, "abce");  // same length
  r->setVar("v", 6, "abce");
  r->setVar("v", 6, "abce");  // same number and text: nothing
  EXPECT_STREQ("abce", r->getVarStr("v"));
  // The cast picks the overload for characters; a bare nullptr would fit the one for handles
  // equally well. The number stays 6, so the last notice comes from the text alone.
  r->setVariable(name("v"), 6, static_cast<const char *>(nullptr), nullptr);  // the text goes
  EXPECT_EQ((std::vector<std::uint32_t>{5, 5, 5, 5, 6, 6}), recorder.changes);
  EXPECT_EQ(6U, r->getVarInt("v"));
  EXPECT_EQ(nullptr, r->getVarStr("v"));
}

TEST_F(VariablesTest, SilentWriterChangesTheValueWithoutNotice) {
  r->setVariable(name("v"), 7, static_cast<ZelImmStr::Handle *>(nullptr), ZelResource::writerSilent());
  // This writer is not silent, yet nothing is reported, because the silent write has already
  // stored 7.
  r->setVariable(name("v"), 7, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
  EXPECT_TRUE(recorder.changes.empty());
  EXPECT_EQ(7U, r->getVarInt("v"));
  r->resetVariable(name("v"), ZelResource::writerSilent());
  EXPECT_TRUE(recorder.changes.empty());
  EXPECT_EQ(0U, r->getVarInt("v"));
}

TEST_F(VariablesTest, HistoryWriterRecordsTheChange) {
  r->setVariable(name("v"), 0x2A, "hello", ZelResource::writerRecordHistory());
  r->setVariable(name("v"), 0x2B, "hello", nullptr);  // writer none: no history
  ASSERT_NE(nullptr, structure->getCurrentHistory());
  EXPECT_EQ(1U, structure->getCurrentHistory()->numberOfRecords());
  // The last trace must still be that of the first write, with 0x2A shown as eight hexadecimal
  // digits, although the recorder was told of both writes.
  EXPECT_EQ("KARVE-Hist for r: ZELL6181I Variable v set to 0000002A; hello", test_bridge::calls().traces.back());
  EXPECT_EQ((std::vector<std::uint32_t>{0x2A, 0x2B}), recorder.changes);
}

TEST_F(VariablesTest, TextsReadBack) {
  r->setVar("n", 5, nullptr);
  r->setVar("e", 5, "");
  EXPECT_EQ(nullptr, r->getVarStr("n"));
  EXPECT_STREQ("", r->getVarStr("e"));
  EXPECT_EQ(0U, r->getVarInt("never-interned"));
  // Reading an unknown name gives 0 and must not add the name to the dictionary.
  EXPECT_EQ(nullptr, structure->dictionary().locateHandle("never-interned"));
}

TEST_F(VariablesTest, CopyFromAMissingOrUnknownNameResetsTheTarget) {
  r->setVar("v", 3, "t");
  r->setVar("w", 9, nullptr);
  // w has no text, so the copy also takes the text t away from v.
  r->copyVariable("w", "v");
  EXPECT_EQ(9U, r->getVarInt("v"));
  EXPECT_EQ(nullptr, r->getVarStr("v"));
  r->copyVariable("not-a-name", "v");
  EXPECT_EQ(0U, r->getVarInt("v"));
  EXPECT_EQ((std::vector<std::uint32_t>{3, 9, 0}), recorder.changes);
}

TEST_F(VariablesTest, ForEachStopsAtAZeroAndDumpsList) {
  int calls = 0;
  auto count = [](const char *, unsigned, const char *, void *data) {
    ++*static_cast<int *>(data);
    return 0;
  };
  ZelResource *empty = resource("empty");
  // A walk over nothing returns 1, as no callback has stopped it.
  EXPECT_EQ(1, empty->forEachVariable(count, &calls));
  EXPECT_EQ(0, calls);
  r->setVar("a", 1, "x");
  r->setVar("b", 2, nullptr);
  // The callback's 0 ends the walk after the first of two variables and becomes the result.
  EXPECT_EQ(0, r->forEachVariable(count, &calls));
  EXPECT_EQ(1, calls);
  std::ostringstream dump;
  empty->dumpVariables(dump);
  EXPECT_EQ("-- BEGIN of VARIABLES\n   !!! POOL IS EMPTY !!!\n-- END of VARIABLES\n", dump.str());
}

// Drops from the front, the middle and the end of the variables, and names written again,
// leave the walks in the order of the names' handles.
TEST_F(VariablesTest, WalksGoInTheOrderOfTheNamesHandlesThroughAddsAndDrops) {
  struct Case {
    const char *name;
    std::vector<std::string> dropped;
    std::vector<std::string> readded;
  };
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const std::vector<Case> cases = {
      {"none dropped", {}, {}},
      {"one from the middle", {"d"}, {}},
      {"first and last written", {"a", "h"}, {}},
      {"most, two written again", {"b", "c", "e", "f", "g"}, {"c", "f"}},
      {"all, one written again", names, {"e"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZelResource *walked = resource(c.name);
    for (const std::string &n : names) walked->setVarInt(n.c_str(), 1);
    // Writing 0 drops a variable. In the fourth case b, c, e, f and g go, then c and f come back,
    // which leaves a, c, d, f and h.
    for (const std::string &n : c.dropped) walked->setVarInt(n.c_str(), 0);
    // The value 2 and its text tell the variables written again from the untouched ones in the
    // dump.
    for (const std::string &n : c.readded) walked->setVar(n.c_str(), 2, "again");
    std::vector<ZelImmStr::Handle *> expected;
    for (const std::string &n : names)
      if (walked->getVarInt(n.c_str()) != 0) expected.push_back(name(n.c_str()));
    // Handles are separate pointers, for which std::less gives a total order while a plain < need
    // not. The order follows the handles, not the letters of the names.
    std::sort(expected.begin(), expected.end(), std::less<const ZelImmStr::Handle *>());
    std::vector<ZelImmStr::Handle *> seen;
    walked->forEachVariable(
        [](const char *id, unsigned, const char *, void *data) {
          static_cast<std::vector<ZelImmStr::Handle *> *>(data)->push_back(ZelVariable::locateHandle(id));
          return 1;
        },
        &seen);
    EXPECT_EQ(expected, seen);
    std::string dump = "-- BEGIN of VARIABLES\n";
    for (ZelImmStr::Handle *handle : expected) {
      const std::string id = ZelImmStr::getText(handle).c_str();
      dump += id + (walked->getVarInt(id.c_str()) == 2 ? " T= 2 (again)\n" : " T= 1\n");
    }
    std::ostringstream dumped;
    walked->dumpVariables(dumped);
    EXPECT_EQ(dump + "-- END of VARIABLES\n", dumped.str());
  }
}

TEST_F(VariablesTest, HistoryMapsNameTheValues) {
  ZelVariable::HistoryMap *map = structure->createVariableHistoryMap("v");
  map->addMessage(1, "plain one");
  map->addMessage(2, "two: %TEXT%");
  bool insert = true;
  EXPECT_EQ(nullptr, map->locateMessage(3, &insert));
  EXPECT_FALSE(insert);
  EXPECT_FALSE(map->removeMessage(3));
  // A message found in the map is the whole result, without the prefix.
  EXPECT_STREQ("plain one", r->formatVariableHistory("P ", name("v"), 1, nullptr).getText().c_str());
  const ZelImmStr text("abc", structure->dictionary());
  EXPECT_STREQ("two: abc", r->formatVariableHistory("P ", name("v"), 2, &text).getText().c_str());
  EXPECT_STREQ("two: NO_TEXT", r->formatVariableHistory("P ", name("v"), 2, nullptr).getText().c_str());
  map->addMessage(2, "replaced");
  EXPECT_NE(nullptr, map->locateMessage(2, &insert));
  EXPECT_FALSE(insert);
  EXPECT_STREQ("0000000C", r->formatVariableHistory(nullptr, name("v"), 12, nullptr).getText().c_str());
}

// A prefix brings the name, the value in eight digits and the text or NO_TEXT; without a prefix
// the digits stand alone.
TEST_F(VariablesTest, HistoryWithoutAMapGivesTheNumberInHexadecimal) {
  const ZelImmStr text("abc", structure->dictionary());
  EXPECT_STREQ("P w set to 00000000; NO_TEXT", r->formatVariableHistory("P ", name("w"), 0, nullptr).getText().c_str());
  EXPECT_STREQ("P w set to 8000A0F1; abc",
               r->formatVariableHistory("P ", name("w"), 0x8000A0F1, &text).getText().c_str());
  EXPECT_STREQ("FFFFFFFF", r->formatVariableHistory(nullptr, name("w"), 0xFFFFFFFF, nullptr).getText().c_str());
}

TEST_F(VariablesTest, ReferencesNameAVariableOfAResource) {
  ZelResource *found = nullptr;
  ZelImmStr::Handle *missing = nullptr;
  ZelImmStr::Handle *handle = ZelVariable::acquireHandle("x@r", &found, &missing);
  EXPECT_EQ(r, found);
  EXPECT_EQ(nullptr, missing);
  EXPECT_STREQ("x", ZelImmStr::getText(handle).c_str());
  ZelVariable::releaseHandle(handle);
  // found still holds r from the first call, so the null below shows that the call clears it.
  handle = ZelVariable::acquireHandle("x@nowhere", &found, &missing);
  EXPECT_EQ(nullptr, found);
  EXPECT_STREQ("nowhere", ZelImmStr::getText(missing).c_str());
  ZelVariable::releaseHandle(handle);
  ZelVariable::releaseHandle(missing);
  // missing still holds the handle just released, so the call has to overwrite it with null.
  handle = ZelVariable::acquireHandle("plain", &found, &missing);
  EXPECT_EQ(nullptr, found);
  EXPECT_EQ(nullptr, missing);
  ZelVariable::releaseHandle(handle);
}

TEST_F(VariablesTest, DeletingTheResourceBreaksItsDependentsAndRecordsIt) {
  r->setVarInt("v", 4);
  structure->destroyResource(r);
  EXPECT_TRUE(recorder.broken);
  EXPECT_EQ(nullptr, structure->locateResource("r"));
  EXPECT_EQ("KARVE-Hist for r: ZELL6287I Resource deleted", test_bridge::calls().traces.back());
}

}  // namespace
