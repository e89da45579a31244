/*
 * Checks that class, attribute and action ids are stable and survive in the class table's file.
 * Each test works in its own home directory, either filling the table through add and the learn
 * methods or writing the file by hand before a table is constructed. A second table on the same
 * home then shows what was stored. Malformed files must make the constructor throw.
 */
#include "platform/dorvd/internal/WqtClassTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/rmf/RMRccp.h"

namespace dorv_hub {
namespace {

class WqtClassTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    home_ = std::filesystem::temp_directory_path() /
            ("wqt-classes-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // Replaces the whole file, and closes it at the end of the statement so that the text is on
  // disk. Call it before constructing the table, which reads the file in its constructor.
  void write(const std::string &text) { std::ofstream(home_ / WQT_CLASSES_FILE) << text; }
  std::filesystem::path home_;
};

// A class's id is the one the framework puts into its resources' handles.
TEST_F(WqtClassTableTest, IdsOfPlatformAndAnnouncedClassesStayAcrossRestarts) {
  const uint16_t node = dorv_rmf2v::RMRccp::classIdOf("VEK.PeerNode");
  uint16_t sample = 0;
  {
    // The scope ends the first table before the next one is opened, so the ids below come from the
    // file.
    WqtClassTable table(home_.string());
    EXPECT_TRUE(table.classes().empty());
    EXPECT_EQ(table.add("VEK.PeerNode"), node);
    sample = table.add("Rmf.Sample");
    EXPECT_EQ(sample, dorv_rmf2v::RMRccp::classIdOf("Rmf.Sample"));
    EXPECT_EQ(table.add("Rmf.Sample"), sample);
  }
  WqtClassTable again(home_.string());
  EXPECT_EQ(again.idOf("Rmf.Sample"), sample);
  EXPECT_EQ(again.idOf("VEK.PeerNode"), node);
  EXPECT_EQ(again.nameOf(sample), "Rmf.Sample");
  EXPECT_NE(again.add("Other.Class"), sample);
  again.learnAttribute("Rmf.Sample", "Name", 1);
  // The attribute is stored as soon as it is learned: a new table finds it while the old one still
  // exists.
  EXPECT_EQ(WqtClassTable(home_.string()).attributeId("Rmf.Sample", "Name"), 1);
  EXPECT_FALSE(again.idOf("No.Such"));
}

TEST_F(WqtClassTableTest, AttributeAndActionIdsAreReadByClassAndName) {
  write("class 9 Rmf.Sample\nattr Rmf.Sample 1 Name\naction Rmf.Sample 100 Build\nclassattr Rmf.Sample 0 Variety\n"
        "classattr Rmf.Sample 2 SupportingClasses\nclassattr Rmf.Other 1 Variety\n");
  WqtClassTable table(home_.string());
  EXPECT_EQ(table.attributeId("Rmf.Sample", "Name"), 1);
  EXPECT_EQ(table.actionId("Rmf.Sample", "Build"), 100);
  // Build is an action's name, and actions are looked up apart from attributes.
  EXPECT_FALSE(table.attributeId("Rmf.Sample", "Build"));
  // Class attributes are a numbering of their own.
  EXPECT_FALSE(table.attributeId("Rmf.Sample", "Variety"));
  EXPECT_EQ(table.classAttributeId("Rmf.Sample", "SupportingClasses"), 2);
  const std::map<int32_t, std::string> expected = {{0, "Variety"}, {2, "SupportingClasses"}};
  // Variety of Rmf.Other has id 1 and must not appear among this class's attributes.
  EXPECT_EQ(table.classAttributes("Rmf.Sample"), expected);
  table.learnClassAttribute("Rmf.Sample", "ControlTimeout", 3);
  EXPECT_EQ(WqtClassTable(home_.string()).classAttributeId("Rmf.Sample", "ControlTimeout"), 3);
}

// A class whose framework id another class holds takes the next free id.
TEST_F(WqtClassTableTest, AClassWhoseIdIsTakenGetsTheNextFreeOne) {
  const uint16_t id = dorv_rmf2v::RMRccp::classIdOf("Next.Class");
  write("class " + std::to_string(id) + " Other.Class\n");
  WqtClassTable table(home_.string());
  // The id after the taken one is used, except 0xffff, which is skipped: a taken 0xfffe leads to
  // 1.
  EXPECT_EQ(table.add("Next.Class"), static_cast<uint16_t>(id + 1 == 0xffff ? 1 : id + 1));
  EXPECT_EQ(table.nameOf(id), "Other.Class");
}

TEST_F(WqtClassTableTest, ABadEntryIsRefused) {
  // In order: id zero, an id beyond 16 bits, a surplus word, an id that is no number, a negative
  // attribute id, an unknown keyword and a class name with path characters.
  for (const char *text : {"class 0 A\n", "class 70000 A\n", "class 5 A extra\n", "class x A\n", "attr A -1 B\n",
                           "thing 1 A\n", "class 5 a/../b\n"}) {
    write(text);
    EXPECT_THROW(WqtClassTable(home_.string()), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace dorv_hub
