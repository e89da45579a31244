/*
 * Makes configuration reads fail at one stage after another, from the location through the map,
 * the set and the part files to the structures that parts need, and checks what is reported and
 * that nothing of the failed read stays. The cases of the table start from files that are in
 * order, change what they need and run a single read. Two more tests check that an applied
 * configuration outlives a failed read and that parts are refused when nothing can take them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/config/tests/ConfigFixture.h"

namespace config_testing {
namespace {

using ZelDataVector::testing::Decoded;

// For ENOENT on Linux this gives ": ERROR 2: No such file or directory", the text that follows the
// file name in the details.
std::string systemText(int error) { return ": ERROR " + std::to_string(error) + ": " + std::strerror(error); }

// Every failure of a read ends it with return code 8, its reason and its details, and leaves
// the configuration as it was: no part is kept and no new value is pending.
class ConfigReadErrorTest : public ConfigTest {
 protected:
  // prepare is empty when the location alone causes the failure. details need only occur somewhere
  // in the last report.
  struct Case {
    const char *name;
    std::function<void()> prepare;
    const char *location;
    Word reasonCode;
    std::string details;
  };

  void SetUp() override {
    ConfigTest::SetUp();
    writeFixtures();
  }
  // The map, set and part files every case starts from.
  void writeFixtures() {
    // Clears what an earlier case left, such as a directory in the place of PARTB. /dir is not
    // made again here; the case that uses it creates it.
    for (const char *folder : {"/cfg", "/dir"}) std::filesystem::remove_all(onNode(folder));
    std::filesystem::create_directories(onNode("/cfg"));
    writeFile("/cfg/NOLDRMAP", "PROD unused SET1\nHALF unused\n");
    // PARTA comes before PARTB, so a case that spoils only PARTB fails when one part has already
    // been read and has to be dropped.
    writeFile("/cfg/SET1", "CFGLEVEL=1\nPARTA STRUCTURE SIG1\nPARTB STRUCTURE SIG2\n");
    writeBytes("/cfg/PARTA", partDefining({"STRA"}));
    writeBytes("/cfg/PARTB", partDefining({"STRB"}));
  }
  void set(const std::string &text) { writeFile("/cfg/SET1", text); }
  void partB(std::vector<unsigned char> bytes) { writeBytes("/cfg/PARTB", bytes); }
};

std::vector<unsigned char> withLengthWord(std::vector<unsigned char> bytes, Word length) {
  // Bytes 8 to 11 hold the vector's length, so the argument needs at least 12 bytes. The real size
  // stays as it was, which is how the two come to disagree.
  std::memcpy(bytes.data() + 8, &length, sizeof length);
  return bytes;
}

TEST_F(ConfigReadErrorTest, FailuresAreReportedAndLeaveTheConfigurationAsItWas) {
  const std::string partFile = "/cfg/PARTB";
  const std::vector<unsigned char> good = partDefining({"STRB"});
  std::vector<unsigned char> corrupted = good;
  // The length still fits the file here, so this vector passes the size check and is refused only
  // by the reader.
  corrupted[ZelDataVector::cv_checkWordOffset] ^= 0xFF;
  // The reason tells the stage: 4304 for the location, 4308 to 4320 for the map, 4324 to 4340 and
  // 4408 for the set, 4368 to 4376 for a part. The details name the file, with the line or the
  // system error where there is one. A vector that the reader refuses is named by its key instead,
  // and an unknown id is quoted with its blanks.
  const Case cases[] = {
      {"empty member", nullptr, "CFG.SET()", 4304, "CFG.SET()"},
      {"no map", nullptr, "/none/", 4308, "/none/NOLDRMAP" + systemText(ENOENT)},
      {"map is a directory", [this] { std::filesystem::create_directories(onNode("/dir/NOLDRMAP")); }, "/dir/", 4312,
       "/dir/NOLDRMAP" + systemText(EISDIR)},
      {"id not in the map", [this] { writeFile("/cfg/NOLDRMAP", "OTHER a SET1\n"); }, "/cfg/",
       4320, "/cfg/NOLDRMAP:  Prod "},
      {"map line without a set", [this] { writeFile("/cfg/NOLDRMAP", "PROD unused\n"); },
       "/cfg/", 4316, "/cfg/NOLDRMAP"},
      {"no set file", [this] { std::filesystem::remove(onNode("/cfg/SET1")); }, "/cfg/", 4324,
       "/cfg/SET1" + systemText(ENOENT)},
      {"part line without a type", [this] { set("CFGLEVEL=1\nPARTA STRUCTURE SIG1\n  PARTB\n"); },
       "/cfg/", 4332, "/cfg/SET1: PARTB"},
      {"part line without a signature",
       [this] { set("CFGLEVEL=1\nPARTA STRUCTURE SIG1\nPARTB SCHEDULE\n"); }, "/cfg/", 4340,
       "/cfg/SET1: PARTB SCHEDULE"},
      {"unknown part type", [this] { set("CFGLEVEL=1\nPARTA STRUCTURE SIG1\nPARTB TABLE X\n"); },
       "/cfg/", 4336, "/cfg/SET1: PARTB TABLE X"},
      {"a setting that is not one", [this] { set("CFGLEVEL=1\nLEVEL=2\n"); }, "/cfg/", 4332,
       "/cfg/SET1: LEVEL=2"},
      {"no level", [this] { set("VERSION=1\nPARTA STRUCTURE SIG1\nPARTB STRUCTURE SIG2\n"); },
       "/cfg/", 4408, "/cfg/SET1"},
      {"no part file", [this] { std::filesystem::remove(onNode("/cfg/PARTB")); }, "/cfg/", 4368,
       partFile + systemText(ENOENT)},
      {"part of another encoding", [this] { writeFile("/cfg/PARTB", "ZELDVECT and more text"); },
       "/cfg/", 4372, partFile},
      {"part shorter than its prefix", [this] { partB({0x78, 0x56, 0x34, 0x12, 0, 0}); },
       "/cfg/", 4372, partFile},
      {"part longer than its file",
       [this, &good] { partB(withLengthWord(good, static_cast<Word>(good.size()) + 1)); },
       "/cfg/", 4372,
       partFile + ": vector length " + std::to_string(good.size() + 1) + " does not fit the file size " +
           std::to_string(good.size())},
      {"part length beyond any buffer", [this, &good] { partB(withLengthWord(good, 0xFFFFFFF0)); },
       "/cfg/", 4372,
       partFile + ": vector length " + std::to_string(0xFFFFFFF0u) + " does not fit the file size " +
           std::to_string(good.size())},
      {"part that the reader refuses", [this, &corrupted] { partB(corrupted); }, "/cfg/", 4372,
       "/cfg/PARTB.STRUCTURE.SIG2"},
      {"part that is a directory",
       [this] {
         // A directory cannot be created while a file of that name exists.
         std::filesystem::remove(onNode("/cfg/PARTB"));
         std::filesystem::create_directories(onNode("/cfg/PARTB"));
       },
       "/cfg/", 4376, partFile + systemText(EISDIR)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one test, so SetUp has run only once and the files have to be renewed here.
    writeFixtures();
    if (c.prepare) c.prepare();
    WorkItem &item = workItem({readConfiguration(c.location, " Prod ")});
    const Decoded reply = run(item);
    EXPECT_EQ(item.context.getRetCode(), 8u);
    EXPECT_EQ(item.context.getRetCodeReason(), c.reasonCode);
    const std::vector<std::string> reports = reportsOf(reply);
    ASSERT_FALSE(reports.empty());
    // The failure of the read comes last; other reports may precede it, as the reader's own
    // 12:32768 does in one case.
    EXPECT_EQ(reports.back().substr(0, 7), "8:" + std::to_string(c.reasonCode) + ":");
    EXPECT_NE(reports.back().find(c.details), std::string::npos) << reports.back();
    EXPECT_EQ(manager().getNumberOfParts(), 0u);
    EXPECT_EQ(manager().getNewConfigLevel(), "");
    EXPECT_EQ(manager().getNewConfigSet(), "");
    EXPECT_TRUE(rowsOf(reply, ZelDataVector::cv_uConfigReadResponseTableId).empty());
    if (std::string(c.name) == "part that the reader refuses") {
      EXPECT_EQ(reports.front().substr(0, 9), "12:32768:");
    }
  }
}

TEST_F(ConfigReadErrorTest, AFailedReadKeepsTheAppliedConfiguration) {
  run(workItem({readConfiguration("/cfg/", "PROD"), applyConfiguration(1)}));
  ASSERT_EQ(manager().getNumberOfParts(), 2u);
  // The set fails at its last line, after PARTC has been read. The apply that follows must find
  // nothing pending, so neither level 2 nor the source STRC appears.
  writeFile("/cfg/SET1", "CFGLEVEL=2\nPARTA STRUCTURE SIG1\nPARTC STRUCTURE SIG3\nPARTB\n");
  writeBytes("/cfg/PARTC", partDefining({"STRC"}));
  WorkItem &item = workItem({readConfiguration("/cfg/", "PROD"), applyConfiguration(1)});
  run(item);
  EXPECT_EQ(manager().getNumberOfParts(), 2u);
  EXPECT_EQ(manager().locateConfigPart("/cfg/PARTC.STRUCTURE.SIG3"), nullptr);
  EXPECT_EQ(manager().getConfigLevel(), "1");
  EXPECT_NE(structureOwner.locateConfigSource("STRA"), nullptr);
  EXPECT_NE(structureOwner.locateConfigSource("STRB"), nullptr);
  EXPECT_EQ(structureOwner.locateConfigSource("STRC"), nullptr);
}

TEST_F(ConfigReadErrorTest, PartsAreNeitherReadNorAppliedWithoutTheirStructure) {
  manager().setStructureApplier(nullptr);
  WorkItem &item = workItem({readConfiguration("/cfg/", "PROD")});
  std::vector<std::string> reports = reportsOf(run(item));
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("/cfg/PARTA.STRUCTURE.SIG1: no applier of structure parts is set"), std::string::npos);
  EXPECT_EQ(item.context.getRetCodeReason(), 4372u);

  // With a schedule part alone the unset applier plays no role, and the read fails for the
  // schedule structure instead.
  writeFile("/cfg/SET1", "CFGLEVEL=1\nPARTB SCHEDULE SIG2\n");
  ZelSchStructure::destroyInstance();
  reports = reportsOf(run(workItem({readConfiguration("/cfg/", "PROD")})));
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("/cfg/PARTB.SCHEDULE.SIG2: the schedule structure does not exist"), std::string::npos);

  // A schedule part read while the schedule structure existed is not run once it is gone.
  ZelSchStructure::createInstance();
  run(workItem({readConfiguration("/cfg/", "PROD")}));
  // The read before this succeeded, so the error below shows that the apply checks for the
  // schedule structure again.
  ZelSchStructure::destroyInstance();
  WorkItem &applying = workItem({applyConfiguration(1)});
  reports = reportsOf(run(applying));
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("the schedule structure does not exist"), std::string::npos);
  EXPECT_EQ(applying.context.getRetCode(), 8u);
}

}  // namespace
}  // namespace config_testing
