/*
 * Runs one-procedure vectors on the schedule interpreter and checks both the reports left in the
 * reply and the state of the schedule's configuration owner. Each helper returns a function that
 * puts its strings into the builder's dictionary and yields one instruction. runSchedule() calls
 * these in order, builds and reads the vector, puts the wanted tables into the reply and runs
 * "MAIN". The owner's state outlives a run, so a test can inspect it afterwards, and a second run
 * in the same test starts from what the first left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config/tests/ConfigFixture.h"

namespace config_testing {
namespace {

using ZelDataVector::VectorBuilder;

// Schedule procedures run on the schedule interpreter against the schedule part's
// configuration owner.
class SchInterpreterTest : public ConfigTest {
 protected:
  using ScheduleContext = ZelSchStructure::ScheduleInterpreter::Context;

  // Runs a "MAIN" of `instructions`; returns the reports as "code:reason".
  std::vector<std::string> runSchedule(const std::vector<Make> &instructions,
                                       const std::vector<ZelDataVector::TableDefinition> &tables = {}) {
    VectorBuilder builder;
    std::vector<Instruction> main;
    // The strings must enter the builder while the instructions are made, since the operands hold
    // the indexes that b.string() returns.
    for (const Make &make : instructions) main.push_back(make(builder));
    builder.addDictionary().addProcedure("MAIN", main);
    iv_vectors.push_back(builder.build());
    iv_contexts.push_back(std::make_unique<ScheduleContext>(&ZelSchStructure::psCurrent->getInterpreter()));
    ScheduleContext &context = *iv_contexts.back();
    ZelDataVector::InpMsg &reader = read(iv_vectors.back(), context, "SCHEDULE");
    EXPECT_TRUE(lastReadAccepted);
    // Tables go into the reply before the procedure runs, because the queries look there for the
    // table they are to fill.
    for (const auto &table : tables) reader.getOutMsg()->addTable(table);
    context.runProcedure(*procedure(reader, "MAIN"));
    std::vector<std::string> reports;
    // Cuts each report before its second colon, so a report such as "8:4136:77" becomes "8:4136".
    // A report without a second colon is kept whole, since substr() then gets npos as its length.
    for (const std::string &report :
         reportsOf(ZelDataVector::testing::decode(reader.getOutMsg()->externalizeVector(0, 0))))
      reports.push_back(report.substr(0, report.find(':', report.find(':') + 1)));
    // The uncut reports stay here for checks on the inserted details; the next run replaces them.
    lastDetails = reportsOf(ZelDataVector::testing::decode(reader.getOutMsg()->externalizeVector(0, 0)));
    return reports;
  }
  static Make update(Word mode, std::string source) {
    return [=](VectorBuilder &b) {
      return Instruction{ZelPCode::instUpdateConfiguration, Content().word(mode).word(b.string(source))};
    };
  }
  // Both query opcodes share the table id and the schedule name. An override query has one more
  // word before the name and two after it, five operands in place of two.
  static Make query(Word opcode, Word tableId) {
    return [=](VectorBuilder &b) {
      Content operands;
      operands.word(tableId);
      if (opcode == ZelPCode::instQueryOverride) operands.word(0);
      operands.word(b.string("S1"));
      if (opcode == ZelPCode::instQueryOverride) operands.words({0x20240229, 7});
      return Instruction{opcode, operands};
    };
  }
  // The 0 after the name closes the operands, so the schedule comes without intervals.
  static Make setSchedule() {
    return [](VectorBuilder &b) {
      return Instruction{ZelPCode::instSetSchedule, Content().word(0).word(b.string("S1")).word(0)};
    };
  }
  static ZelDataVector::TableDefinition table(Word id, Word scope) {
    ZelDataVector::TableDefinition definition;
    definition.uTableId = id;
    definition.uScopeId = scope;
    definition.fixedColumns = {{0x1010, false, {}}};
    return definition;
  }

  std::vector<std::string> lastDetails;

 private:
  // Vectors and contexts are added for each run and kept until the fixture ends, so a later run in
  // a test never takes away what an earlier reader was given.
  std::vector<std::vector<unsigned char>> iv_vectors;
  std::vector<std::unique_ptr<ScheduleContext>> iv_contexts;
};

// "SRC" opens, "OTHER" is refused with 4248 while "SRC" is open, the first completion closes "SRC"
// and the second finds nothing open (4204). The refused source must not have been created.
TEST_F(SchInterpreterTest, UpdatesOpenOnceAndCompleteOnce) {
  const std::vector<std::string> reports =
      runSchedule({update(ZelConfig::PartialUpdate, "SRC"), update(ZelConfig::CompleteUpdate, "OTHER"),
                   plain(ZelPCode::instCompleteConfiguration), plain(ZelPCode::instCompleteConfiguration)});
  EXPECT_EQ(reports, (std::vector<std::string>{"8:4248", "8:4204"}));
  ZelConfig::Source *source = scheduleOwner().locateConfigSource("SRC");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->getUpdateMode(), ZelConfig::NoUpdate);
  EXPECT_EQ(scheduleOwner().locateConfigSource("OTHER"), nullptr);
  EXPECT_EQ(scheduleOwner().getUpdateConfigSource(), nullptr);
}

// The first deletion meets an open update and still draws no report, and the owner ends with no
// update source. The second finds no "SRC" and gives the warning 4252, which names it.
TEST_F(SchInterpreterTest, DeletingASourceCompletesItsOpenUpdateFirst) {
  const std::vector<std::string> reports =
      runSchedule({update(ZelConfig::CompleteUpdate, "SRC"), withName(ZelPCode::instDeleteConfiguration, "SRC"),
                   withName(ZelPCode::instDeleteConfiguration, "SRC")});
  EXPECT_EQ(reports, std::vector<std::string>{"4:4252"});
  EXPECT_NE(lastDetails[0].find("SRC"), std::string::npos);
  EXPECT_EQ(scheduleOwner().locateConfigSource("SRC"), nullptr);
  EXPECT_EQ(scheduleOwner().getUpdateConfigSource(), nullptr);
}

// The reader warns of the schedule's empty interval array (4428) when it reads the vector.
TEST_F(SchInterpreterTest, SchedulesNeedAnOpenUpdateAndKeepNothing) {
  EXPECT_EQ(runSchedule({setSchedule()}), (std::vector<std::string>{"4:4428", "8:4204"}));
  // With an update open just the reader's 4428 is left, and destroying "S1" adds no report.
  EXPECT_EQ(runSchedule({update(ZelConfig::CompleteUpdate, "SRC"), setSchedule(),
                         withName(ZelPCode::instDestroySchedule, "S1"), plain(ZelPCode::instCompleteConfiguration)}),
            std::vector<std::string>{"4:4428"});
}

TEST_F(SchInterpreterTest, QueriesNeedTheirTableInTheReplyWithTheScheduleScope) {
  for (Word opcode : {ZelPCode::instQuerySchedule, ZelPCode::instQueryOverride}) {
    SCOPED_TRACE(opcode);
    EXPECT_EQ(runSchedule({query(opcode, 77)}), std::vector<std::string>{"8:4136"});
    EXPECT_NE(lastDetails[0].find("77"), std::string::npos);
    // The table is now found, but its scope differs from the accepted one in the last digit, which
    // gives 4276 with the scope in decimal, here 2147485442.
    EXPECT_EQ(runSchedule({query(opcode, 77)}, {table(77, 0x80000702)}), std::vector<std::string>{"8:4276"});
    EXPECT_NE(lastDetails[0].find(std::to_string(0x80000702u)), std::string::npos);
    EXPECT_TRUE(runSchedule({query(opcode, 77)}, {table(77, 0x80000701)}).empty());
  }
}

// Two reports are expected, so the refusal of the first instruction must not stop the procedure
// before the second.
TEST_F(SchInterpreterTest, InstructionsOfOtherInterpretersAreNotApplicable) {
  EXPECT_EQ(runSchedule({plain(ZelPCode::instEvaluate), plain(ZelPCode::instStopDiagInfoRecording)}),
            (std::vector<std::string>{"8:4264", "8:4264"}));
}

}  // namespace
}  // namespace config_testing
