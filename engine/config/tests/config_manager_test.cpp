/*
 * Drives the configuration manager through the two steps of a change: a read parses the map, the
 * set and the part files and keeps the result as pending, then an apply with action 1 puts it into
 * effect or with action 2 drops it. The tests check the reports and the response row, the
 * manager's current and new values, and the sources held by the structure and schedule owners. The
 * work items of a test share this state, so a later one sees what an earlier one applied.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/config/tests/ConfigFixture.h"

namespace config_testing {
namespace {

using ZelDataVector::testing::Decoded;

// A key is made of the prefix, the member name, the type in upper case and the signature. A new
// signature therefore gives a new key, that is, another part.
constexpr char cv_szKeyA[] = "/cfg/PARTA.STRUCTURE.SIG1";
constexpr char cv_szKeyB[] = "/cfg/PARTB.SCHEDULE.SIG2";
constexpr char cv_szKeyC[] = "/cfg/PARTC.STRUCTURE.SIG3";

// A map that names SET1 for PROD, and parts A (structure, source STRA), B (schedule, source
// SCHB) and C (structure, source STRC).
class ConfigManagerTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The map mixes a comment line, a blank line, leading blanks and a lower-case id. The id "
    // Prod " of read() has to match prod in spite of its blanks and capital, and the third word of
    // that line leads to SET1.
    writeFile("/cfg/NOLDRMAP", "* the tests' map\n\n   prod  unused SET1\nTEST unused SET2\n");
    writeBytes("/cfg/PARTA", partDefining({"STRA"}));
    writeBytes("/cfg/PARTB", partDefining({"SCHB"}));
    writeBytes("/cfg/PARTC", partDefining({"STRC"}));
  }
  // The default settings have blanks around the equals sign and at a line's end; they must still
  // give level 7 and version 2.
  void writeSet(const std::string &parts, const std::string &settings = "CFGLEVEL = 7\n VERSION=2 \n") {
    writeFile("/cfg/SET1", "* the tests' set\n" + settings + parts);
  }
  static Make read() { return readConfiguration("/cfg/", " Prod "); }
  // Reads SET1 and applies it in one work item.
  Decoded readAndApply() { return run(workItem({read(), applyConfiguration(1)})); }

  // The configuration information as a vector, taken apart with the reader's table checks
  // into its general rows and the sources of each part.
  static std::map<std::string, std::vector<std::string>> configInfo(std::vector<Row> &general) {
    ZelDataVector::OutMsg out(nullptr, nullptr, false, false);
    ZelDataVector::TableDefinition definition;
    definition.uTableId = definition.uScopeId = 0x80000213;
    definition.fixedColumns = {{ZelConfigPart::colInfoKind, false, {}}, {ZelConfigPart::colInfoText, false, {}}};
    definition.blockColumns = {ZelConfigPart::colSourceId};
    manager().queryConfigInfo(*out.addTable(definition));
    const Decoded decoded = ZelDataVector::testing::decode(out.externalizeVector(0, 0));
    std::map<std::string, std::vector<std::string>> parts;
    for (const Row &row : rowsOf(decoded, 0x80000213)) {
      // Rows of other kinds keep their order, which lets a test index them as set, level and
      // version.
      if (row.numbers.at(ZelConfigPart::colInfoKind) != ZelConfigPart::ikPart) {
        general.push_back(row);
        continue;
      }
      std::vector<std::string> &sources = parts[row.texts.at(ZelConfigPart::colInfoText)];
      for (const auto &block : row.blockTexts) sources.push_back(block.at(ZelConfigPart::colSourceId));
    }
    return parts;
  }
  static Row response(const Decoded &reply) {
    std::vector<Row> rows = rowsOf(reply, ZelDataVector::cv_uConfigReadResponseTableId);
    // EXPECT is used because a failing ASSERT returns without a value, which does not compile
    // here; the empty Row below covers a reply without rows.
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? Row{} : rows.front();
  }
  // Whether the reply has a row of `codeAndReason` ("code:reason") whose text holds `detail`.
  static bool reported(const Decoded &reply, const std::string &codeAndReason, const std::string &detail = "") {
    // The added colon closes the reason, so 8:438 does not match a line that starts with 8:4380.
    // An empty detail is found at position 0 and so matches any text.
    for (const std::string &line : reportsOf(reply))
      if (line.rfind(codeAndReason + ":", 0) == 0 && line.find(detail) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ConfigManagerTest, ReadValidatesWithoutApplyingAndApplyRunsEveryNewPart) {
  writeSet("PARTA structure SIG1\n  PARTB SCHEDULE SIG2\n");
  WorkItem &reading = workItem({read()});
  const Decoded readReply = run(reading);
  EXPECT_EQ(reading.context.getRetCode(), 0u);
  const Row row = response(readReply);
  EXPECT_EQ(row.texts.at(ZelConfigManager::colNewLocation), "/cfg/");
  EXPECT_EQ(row.texts.at(ZelConfigManager::colNewLevel), "7");
  // The value is 1 although two parts are new: it says whether there are any and is not a count.
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colNewPartsRead), 1u);
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colObsoletePartsFound), 0u);
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colNonPartsChange), 1u);
  // The manager already holds both parts, but until the apply their sources are not defined and
  // the current set stays empty.
  EXPECT_EQ(manager().getNumberOfParts(), 2u);
  EXPECT_TRUE(applier.applied.empty());
  EXPECT_EQ(structureOwner.locateConfigSource("STRA"), nullptr);
  EXPECT_EQ(manager().getConfigSet(), "");

  WorkItem &applying = workItem({applyConfiguration(1)});
  const Decoded applyReply = run(applying);
  EXPECT_TRUE(reported(applyReply, "2:4384", cv_szKeyA));
  EXPECT_TRUE(reported(applyReply, "2:4384", cv_szKeyB));
  // Only the structure part goes through the applier. The schedule part shows its effect in SCHB
  // at the schedule owner.
  EXPECT_EQ(applier.applied, std::vector<std::string>{"MAIN"});
  ZelConfig::Source *structureSource = structureOwner.locateConfigSource("STRA");
  ZelConfig::Source *scheduleSource = scheduleOwner().locateConfigSource("SCHB");
  ASSERT_NE(structureSource, nullptr);
  ASSERT_NE(scheduleSource, nullptr);
  EXPECT_EQ(structureSource->getConfigPart(), manager().locateConfigPart(cv_szKeyA));
  EXPECT_EQ(scheduleSource->getConfigPart(), manager().locateConfigPart(cv_szKeyB));
  EXPECT_EQ(manager().getCurrentConfigPart(), nullptr);
  EXPECT_EQ(manager().getConfigSet(), "/cfg/SET1");
  EXPECT_EQ(manager().getConfigLevel(), "7");
  EXPECT_EQ(manager().getConfigVersion(), "2");
  EXPECT_EQ(manager().getConfigLocation(), "/cfg/");
  // The apply moves the new values to the current ones and clears them, which leaves nothing
  // pending.
  EXPECT_EQ(manager().getNewConfigSet(), "");

  std::vector<Row> general;
  const auto parts = configInfo(general);
  ASSERT_EQ(general.size(), 3u);
  EXPECT_EQ(general[0].texts.at(ZelConfigPart::colInfoText), "/cfg/SET1");
  EXPECT_EQ(general[1].texts.at(ZelConfigPart::colInfoText), "7");
  EXPECT_EQ(general[2].numbers.at(ZelConfigPart::colInfoKind), 3u);
  EXPECT_EQ(general[2].texts.at(ZelConfigPart::colInfoText), "2");
  const std::map<std::string, std::vector<std::string>> expected = {{cv_szKeyA, {"STRA"}}, {cv_szKeyB, {"SCHB"}}};
  EXPECT_EQ(parts, expected);
}

TEST_F(ConfigManagerTest, NewPartsAreNotListedInTheConfigInfoUntilApplied) {
  writeSet("PARTA STRUCTURE SIG1\n");
  run(workItem({read()}));
  std::vector<Row> general;
  EXPECT_TRUE(configInfo(general).empty());
}

TEST_F(ConfigManagerTest, RereadingAnUnchangedSetSkipsEveryPartAndLeavesNothingToApply) {
  writeSet("PARTA STRUCTURE SIG1\nPARTB SCHEDULE SIG2\n");
  readAndApply();
  // Both keys are already known, so the parts are skipped with 2:4360 and all three response
  // values are 0. The apply then ends with 8:4380 because nothing is pending.
  WorkItem &again = workItem({read(), applyConfiguration(1)});
  const Decoded reply = run(again);
  EXPECT_TRUE(reported(reply, "2:4360", std::string("PARTA: ") + cv_szKeyA));
  EXPECT_TRUE(reported(reply, "2:4360", std::string("PARTB: ") + cv_szKeyB));
  const Row row = response(reply);
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colNewPartsRead), 0u);
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colObsoletePartsFound), 0u);
  EXPECT_EQ(row.numbers.at(ZelConfigManager::colNonPartsChange), 0u);
  EXPECT_TRUE(reported(reply, "8:4380"));
  // The count of 1 comes from the first apply; the skipped part was not run again.
  EXPECT_EQ(applier.applied.size(), 1u);

  // A new version alone is applied without running any part.
  writeSet("PARTA STRUCTURE SIG1\nPARTB SCHEDULE SIG2\n", "CFGLEVEL=7\nversion = 3\n");
  WorkItem &newVersion = workItem({read(), applyConfiguration(1)});
  const Decoded versionReply = run(newVersion);
  EXPECT_EQ(response(versionReply).numbers.at(ZelConfigManager::colNonPartsChange), 1u);
  EXPECT_EQ(newVersion.context.getRetCode(), 2u);
  EXPECT_EQ(manager().getConfigVersion(), "3");
  EXPECT_EQ(applier.applied.size(), 1u);
  EXPECT_EQ(manager().getNumberOfParts(), 2u);
}

TEST_F(ConfigManagerTest, APartListedTwiceIsReadOnce) {
  // The second line differs in its blanks and in the case of the type but gives the same key, so
  // it is reported with 2:4356 and the part is not preprocessed again.
  writeSet("PARTA STRUCTURE SIG1\n  PARTA Structure SIG1\n");
  WorkItem &item = workItem({read()});
  const Decoded reply = run(item);
  EXPECT_TRUE(reported(reply, "2:4356", std::string("PARTA: ") + cv_szKeyA));
  EXPECT_EQ(applier.preprocessContexts, 1);
  EXPECT_EQ(manager().getNumberOfParts(), 1u);
}

TEST_F(ConfigManagerTest, PartsNoLongerListedAreDeletedWithTheirSources) {
  writeSet("PARTA STRUCTURE SIG1\nPARTB SCHEDULE SIG2\n");
  readAndApply();
  writeSet("PARTB SCHEDULE SIG2\n");
  WorkItem &item = workItem({read(), applyConfiguration(1)});
  const Decoded reply = run(item);
  EXPECT_EQ(response(reply).numbers.at(ZelConfigManager::colObsoletePartsFound), 1u);
  EXPECT_TRUE(reported(reply, "2:4388", cv_szKeyA));
  EXPECT_EQ(manager().locateConfigPart(cv_szKeyA), nullptr);
  EXPECT_EQ(structureOwner.locateConfigSource("STRA"), nullptr);
  // Deleting a structure part takes its source away and leads to one evaluation, while the part
  // that is still listed keeps its source.
  EXPECT_EQ(applier.evaluations, 1);
  EXPECT_NE(scheduleOwner().locateConfigSource("SCHB"), nullptr);
  EXPECT_EQ(manager().getNumberOfParts(), 1u);
}

TEST_F(ConfigManagerTest, CancelDropsTheNewPartsAndKeepsTheAppliedOnes) {
  writeSet("PARTA STRUCTURE SIG1\n");
  readAndApply();
  writeSet("PARTA STRUCTURE SIG1\nPARTC STRUCTURE SIG3\n", "CFGLEVEL=8\n");
  // The first cancel drops PARTC and level 8. The second finds nothing pending and reports 4:4380,
  // where an apply in that state gives 8:4380.
  WorkItem &item = workItem({read(), applyConfiguration(2), applyConfiguration(2)});
  const Decoded reply = run(item);
  EXPECT_EQ(manager().locateConfigPart(cv_szKeyC), nullptr);
  EXPECT_NE(manager().locateConfigPart(cv_szKeyA), nullptr);
  EXPECT_EQ(manager().getNewConfigLevel(), "");
  EXPECT_EQ(manager().getConfigLevel(), "7");
  EXPECT_TRUE(reported(reply, "4:4380"));
  // What was applied stays applied: a further read of the old set finds nothing new.
  writeSet("PARTA STRUCTURE SIG1\n");
  const Decoded reread = run(workItem({read()}));
  EXPECT_EQ(response(reread).numbers.at(ZelConfigManager::colNewPartsRead), 0u);
  EXPECT_EQ(response(reread).numbers.at(ZelConfigManager::colNonPartsChange), 0u);
}

TEST_F(ConfigManagerTest, AReadWhileAnotherIsPendingStartsFromTheAppliedConfiguration) {
  writeSet("PARTA STRUCTURE SIG1\n");
  // The second read drops the pending result of the first. If that were kept, PARTA would count as
  // listed twice and give 2:4356; instead it is preprocessed again and one part remains.
  const Decoded reply = run(workItem({read(), read()}));
  EXPECT_FALSE(reported(reply, "2:4356", std::string("PARTA: ") + cv_szKeyA));
  EXPECT_EQ(manager().getNumberOfParts(), 1u);
  EXPECT_EQ(applier.preprocessContexts, 2);
}

TEST_F(ConfigManagerTest, AnErrorInsideAPartReachesTheWorkItemAsAWarning) {
  // The extra instruction fails inside the part with 8:4264. The item itself gets only 4 with
  // reason 0, and the source STRA is defined all the same.
  writeBytes("/cfg/PARTA", partDefining({"STRA"}, {{ZelPCode::instBind, Content()}}));
  writeSet("PARTA STRUCTURE SIG1\n");
  WorkItem &item = workItem({read(), applyConfiguration(1)});
  const Decoded reply = run(item);
  EXPECT_EQ(item.context.getRetCode(), 4u);
  EXPECT_EQ(item.context.getRetCodeReason(), 0u);
  EXPECT_TRUE(reported(reply, "8:4264"));
  EXPECT_NE(structureOwner.locateConfigSource("STRA"), nullptr);
}

TEST_F(ConfigManagerTest, PartsWithoutMainAreTakenOverOrEvaluated) {
  ZelDataVector::VectorBuilder empty;
  // The vector has a procedure but none called MAIN. The same bytes serve as both part types, and
  // only the structure part reaches the applier, as a takeover instead of a run.
  empty.addDictionary().addProcedure("OTHER", {{ZelPCode::instEvaluate, Content()}});
  writeBytes("/cfg/PARTA", empty.build());
  writeBytes("/cfg/PARTB", empty.build());
  writeSet("PARTA STRUCTURE SIG1\nPARTB SCHEDULE SIG2\n");
  WorkItem &item = workItem({read(), applyConfiguration(1)});
  run(item);
  EXPECT_EQ(applier.applied, std::vector<std::string>{"takeover"});
  EXPECT_EQ(item.context.getRetCode(), 2u);
  EXPECT_EQ(manager().getConfigLevel(), "7");
}

TEST_F(ConfigManagerTest, LinesAreReadWholeWhateverTheirLength) {
  // The map line comes to 614 characters and the part line to 715. If a long line were split, its
  // rest would be taken for a line of its own, and the set name or the signature would be lost or
  // cut.
  const std::string padding(300, ' ');
  const std::string signature(400, 'S');
  writeFile("/cfg/NOLDRMAP", "*" + std::string(600, 'x') + "\nPROD" + padding + "unused" + padding + "SET1\n");
  writeSet("PARTA" + padding + "STRUCTURE " + signature + "\n", "CFGLEVEL=" + padding + "7\n");
  WorkItem &item = workItem({read()});
  run(item);
  EXPECT_EQ(item.context.getRetCode(), 0u);
  EXPECT_NE(manager().locateConfigPart(("/cfg/PARTA.STRUCTURE." + signature).c_str()), nullptr);
  EXPECT_EQ(manager().getNewConfigLevel(), "7");
}

TEST_F(ConfigManagerTest, ASetWithoutPartsWarnsAndRecordsItsSettings) {
  writeSet("");
  // Listing no parts is only a warning, so the settings stay pending and the apply takes them
  // over.
  WorkItem &item = workItem({read(), applyConfiguration(1)});
  const Decoded reply = run(item);
  EXPECT_TRUE(reported(reply, "4:4364", "/cfg/SET1"));
  EXPECT_EQ(manager().getConfigLevel(), "7");
}

TEST_F(ConfigManagerTest, AddOrReplaceReplacesThePartOfTheSameKey) {
  auto *first = new ZelConfigPart("KEY", ZelConfigPart::Structure, nullptr);
  manager().addOrReplaceConfigPart(first);
  // The source is fetched between prepare and complete and added to the part. This link is what
  // lets the replacement below remove OLD together with the first part, which must not be used
  // after that.
  structureOwner.prepareConfigUpdate("OLD", ZelConfig::CompleteUpdate);
  first->addConfigSource(structureOwner.getUpdateConfigSource());
  structureOwner.completeConfigUpdate();
  auto *second = new ZelConfigPart("KEY", ZelConfigPart::Structure, nullptr);
  manager().addOrReplaceConfigPart(second);
  EXPECT_EQ(manager().locateConfigPart("KEY"), second);
  EXPECT_EQ(manager().getNumberOfParts(), 1u);
  EXPECT_EQ(structureOwner.locateConfigSource("OLD"), nullptr);
}

TEST_F(ConfigManagerTest, CreatingTheAdministrationAgainDeletesItsPartsAndKeepsTheScheduleStructure) {
  writeSet("PARTA STRUCTURE SIG1\nPARTB SCHEDULE SIG2\n");
  readAndApply();
  ZelSchStructure *schedule = ZelSchStructure::psCurrent;
  // Called while an instance exists: the parts and their sources go, but the schedule structure
  // stays the same object, emptied of SCHB.
  ZelAdmStructure::createInstance();
  EXPECT_EQ(manager().getNumberOfParts(), 0u);
  EXPECT_EQ(structureOwner.locateConfigSource("STRA"), nullptr);
  EXPECT_EQ(ZelSchStructure::psCurrent, schedule);
  EXPECT_EQ(scheduleOwner().locateConfigSource("SCHB"), nullptr);
}

}  // namespace
}  // namespace config_testing
