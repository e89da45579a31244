/*
 * Drives configuration updates through an Owner and checks which objects survive them. A test
 * opens an update on a named source, defines objects in it, which either makes a Thing or touches
 * the one of that name, and completes it; a complete update then has the factory delete what was
 * left out. The factory logs the deleted name and drops the object from the fixture's list, so
 * tests can compare both. Other tests cover moving an object, querying during an update and the
 * link between a source and the part being applied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/ZelPart.h"
#include "engine/language/TableCursor.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/language/testing/DecodedVector.h"

namespace {

using Owner = ZelConfigFor<ZelPart::Structure>::Owner;
using ZelDataVector::OutMsg;
using ZelDataVector::TableCursor;

// The list of living things is shared: define adds to it and the factory removes from it, and only
// the factory frees the objects.
class ConfigTest : public ::testing::Test {
 protected:
  class Thing;

  class ThingFactory : public ZelConfig::Object::Factory {
   public:
    explicit ThingFactory(ZelImmStr::Dictionary &dictionary) : Factory("Thing", dictionary, &slot) {}
    void deleteConfigObject(ZelConfig::Object *object) override;
    ZelConfig::Object::Factory *slot = nullptr;
    std::vector<std::string> deleted;
    // Set in SetUp to the fixture's list; it must be in place before the first deletion, which
    // erases from it.
    std::vector<Thing *> *living = nullptr;
  };

  class Thing : public ZelConfigFor<ZelPart::Structure>::Object {
   public:
    Thing(const char *name, ZelConfig::Source *source, ThingFactory &factory)
        : Object(source), name(name), factory(factory) {}
    void getConfigObjectId(IString &id) const override { id = name.c_str(); }
    Factory *getConfigObjectFactory() const override { return &factory; }
    // Making a Thing does not count here, so 1 means it was touched once by a later update.
    void setDefaultConfigState() override { ++resets; }
    std::string name;
    ThingFactory &factory;
    int resets = 0;
  };

  // A source in an update and the objects the update defines (made or touched).
  Thing *define(const char *name) {
    ZelConfig::Source *source = owner.getUpdateConfigSource();
    for (Thing *thing : things)
      if (thing->name == name) {
        // A known name is claimed again in place, so the pointer a test holds stays valid and no
        // second object of that name appears.
        thing->performConfigUpdate(source);
        return thing;
      }
    things.push_back(new Thing(name, source, factory));
    return things.back();
  }

  std::vector<std::string> namesIn(const char *sourceId) {
    std::vector<std::string> names;
    // The first test matters for an unknown source id: locateConfigSource then gives null, which
    // would otherwise match things that have no source.
    for (Thing *thing : things)
      if (thing->getConfigSource() && thing->getConfigSource() == owner.locateConfigSource(sourceId))
        names.push_back(thing->name);
    return names;
  }

  void SetUp() override { factory.living = &things; }

  ZelPart::Structure part;
  std::vector<Thing *> things;  // the objects not deleted yet
  // Dereferences the current structure dictionary at construction, so it has to follow part.
  ThingFactory factory{*ZelGlobDictionary<ZelPart::Structure>::current};
  // Declared last and so destroyed first, while the factory and the list of things still exist.
  Owner owner;
};

void ConfigTest::ThingFactory::deleteConfigObject(ZelConfig::Object *object) {
  auto *thing = static_cast<Thing *>(object);
  // The name is copied out and the pointer erased from the list before the object is freed, so
  // neither step touches dead memory.
  deleted.push_back(thing->name);
  std::erase(*living, thing);
  delete thing;
}

TEST_F(ConfigTest, ACompleteUpdateDeletesWhatItDidNotDefineAgain) {
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  define("a");
  define("b");
  define("c");
  owner.completeConfigUpdate();
  EXPECT_TRUE(factory.deleted.empty());

  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  Thing *b = define("b");
  // b was made by the first update and touched once by the second, hence exactly one reset.
  EXPECT_EQ(b->resets, 1);
  EXPECT_TRUE(owner.getUpdateConfigSource()->wasUpdated(b));
  owner.completeConfigUpdate();
  // a and c still belong to the source but were not defined again; they go in the order in which
  // they were first defined.
  EXPECT_EQ(factory.deleted, (std::vector<std::string>{"a", "c"}));

  // A complete update that defines nothing empties its source, so b goes as well.
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  owner.completeConfigUpdate();
  EXPECT_EQ(factory.deleted.back(), "b");
  EXPECT_TRUE(things.empty());
}

TEST_F(ConfigTest, APartialUpdateNeverDeletes) {
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  define("a");
  owner.completeConfigUpdate();
  owner.prepareConfigUpdate("rules", ZelConfig::PartialUpdate);
  Thing *b = define("b");
  // A partial update does not mark what it defines, even an object made within it, as nothing is
  // going to be deleted by that mark.
  EXPECT_FALSE(owner.getUpdateConfigSource()->wasUpdated(b));
  owner.completeConfigUpdate();
  EXPECT_TRUE(factory.deleted.empty());
  EXPECT_EQ(namesIn("rules"), (std::vector<std::string>{"a", "b"}));
  owner.completeConfigUpdate();  // nothing open: nothing happens
  EXPECT_TRUE(factory.deleted.empty());
}

TEST_F(ConfigTest, AnObjectMovedIntoACompleteUpdateSurvivesIt) {
  owner.prepareConfigUpdate("old", ZelConfig::PartialUpdate);
  Thing *a = define("a");
  owner.completeConfigUpdate();
  owner.prepareConfigUpdate("new", ZelConfig::CompleteUpdate);
  // Only the source is changed, without performConfigUpdate; the move alone has to count as
  // defined in the open complete update, or completing it would delete a.
  a->setConfigSource(owner.getUpdateConfigSource());
  owner.completeConfigUpdate();
  EXPECT_TRUE(factory.deleted.empty());
  EXPECT_EQ(namesIn("new"), std::vector<std::string>{"a"});
  EXPECT_TRUE(namesIn("old").empty());
}

TEST_F(ConfigTest, PreparingAnUpdateCompletesTheOpenOne) {
  owner.prepareConfigUpdate("first", ZelConfig::PartialUpdate);
  define("a");
  owner.completeConfigUpdate();
  owner.prepareConfigUpdate("first", ZelConfig::CompleteUpdate);
  // The update of "first" is still open and has defined nothing. Opening "second" completes it,
  // which deletes a and returns its mode to NoUpdate.
  owner.prepareConfigUpdate("second", ZelConfig::PartialUpdate);
  EXPECT_EQ(factory.deleted, std::vector<std::string>{"a"});
  EXPECT_EQ(owner.locateConfigSource("first")->getUpdateMode(), ZelConfig::NoUpdate);
}

TEST_F(ConfigTest, QueriesShowWhatAnUpdateHasTouchedSoFar) {
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  define("a");
  define("b");
  owner.completeConfigUpdate();
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  // Only b is touched, and the update stays open during the query, so the last block column tells
  // them apart: 0 for a, 1 for b.
  define("b");

  OutMsg out(nullptr, nullptr, false, false);
  ZelDataVector::TableDefinition spec;
  spec.uTableId = spec.uScopeId = 31;
  spec.fixedColumns = {{0x11011, false, {}}, {0x11021, false, {}}, {0x11030, false, {}}};
  spec.blockColumns = {0x11041, 0x11051, 0x11060};
  owner.queryConfigObjects(*out.addTable(spec));
  auto decoded = ZelDataVector::testing::decode(out.externalizeVector(0, 0));
  TableCursor row(decoded.tables[0].second, decoded.tables[0].first, false);
  EXPECT_EQ(decoded.texts[row.getFixed(0)], "rules");
  EXPECT_EQ(row.getFixed(1), 0u);
  EXPECT_EQ(row.getFixed(2), 2u);
  ASSERT_EQ(row.getBlockCount(), 2u);
  EXPECT_EQ(decoded.texts[row.getBlock(0, 0)], "a");
  EXPECT_EQ(decoded.texts[row.getBlock(0, 1)], "Thing");
  EXPECT_EQ(row.getBlock(0, 2), 0u);
  EXPECT_EQ(decoded.texts[row.getBlock(1, 0)], "b");
  EXPECT_EQ(row.getBlock(1, 2), 1u);
  owner.completeConfigUpdate();
}

TEST_F(ConfigTest, SourcesCompletedWhileAPartIsAppliedJoinIt) {
  ZelConfig::Part configPart(ZelImmStr("policy.STRUCTURE.v1", *ZelGlobDictionary<ZelPart::Structure>::current));
  // While this static pointer is set, a completed update attaches its source to the part.
  ZelConfig::Part::setPartBeingApplied(&configPart);
  owner.prepareConfigUpdate("rules", ZelConfig::CompleteUpdate);
  define("a");
  owner.completeConfigUpdate();
  // Cleared because the part is a local of this test and the static pointer would outlive it.
  ZelConfig::Part::setPartBeingApplied(nullptr);
  ZelConfig::Source *rules = owner.locateConfigSource("rules");
  EXPECT_EQ(rules->getConfigPart(), &configPart);
  EXPECT_TRUE(configPart.holds(rules));

  // With true as third argument the source keeps its part; the call by name below omits it and the
  // source leaves the part.
  owner.prepareConfigUpdate(rules, ZelConfig::PartialUpdate, true);
  EXPECT_EQ(rules->getConfigPart(), &configPart);
  owner.prepareConfigUpdate("rules", ZelConfig::PartialUpdate);
  EXPECT_EQ(rules->getConfigPart(), nullptr);
  EXPECT_FALSE(configPart.holds(rules));
  owner.completeConfigUpdate();
}

TEST_F(ConfigTest, DeletingTheConfigurationDeletesEverySourceAndObject) {
  owner.prepareConfigUpdate("one", ZelConfig::PartialUpdate);
  define("a");
  // This also completes the update of "one", so both sources are filled when the configuration is
  // deleted.
  owner.prepareConfigUpdate("two", ZelConfig::PartialUpdate);
  define("b");
  owner.completeConfigUpdate();
  owner.deleteConfiguration();
  EXPECT_EQ(factory.deleted.size(), 2u);
  EXPECT_EQ(owner.locateConfigSource("one"), nullptr);
}

}  // namespace
