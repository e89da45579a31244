/*
 * Covers corner cases of the reader: branch resolution, empty arrays, limits of dates and slots,
 * global procedures, a slave reader and odd alignment. A test assembles instructions, mostly with
 * the two helpers below, builds the bytes, reads them and then looks into the converted code, the
 * reports or the reply. Code offsets count from the start of the instructions sub-vector, whose
 * first instruction lies at 12, after an 8-byte header and the procedure id. Operand positions
 * follow TestInstructionSet, so a changed layout there moves the numbers here.
 */
#include <gtest/gtest.h>

#include "engine/language/fuzz/FuzzSeeds.h"
#include "engine/language/tests/ReaderFixture.h"

namespace ZelDataVector::testing {
namespace {

VectorBuilder procedureVector(std::vector<Instruction> code, std::vector<std::string> texts = {},
                              const std::string &id = "MAIN") {
  VectorBuilder b;
  for (const std::string &text : texts) b.string(text);
  // The id is added after the texts, so an instruction can refer to texts[0] as string 1 and to
  // texts[1] as string 2.
  b.string(id);
  b.addDictionary().addProcedure(id, std::move(code));
  return b;
}

// An instruction that embeds `procedure` as a global procedure whose id is string 1.
Instruction embedding(std::shared_ptr<const VectorBuilder> procedure) {
  // The words are id 1 and rank 0, then the block length at +16, which runs to the end of the
  // instruction, a word at +20 and the nested sub-vectors at +24.
  return {opGlobal, Content().words({1, 0}).lengthToEnd().word(0).run(std::move(procedure))};
}

TEST_F(ReaderTest, BranchLabelsAreMatchedByTextAcrossDictionaryEntries) {
  VectorBuilder b;
  // Built by hand to hold "L" twice. After the count 4 come offset and length pairs: (0,0) for the
  // null string, (1,1) and (3,1) for the two "L" and (5,4) for "MAIN". The pool's tenth byte is
  // the literal's own closing NUL.
  b.addSubVector(svDictionary, Content().words({4, 0, 0, 1, 1, 3, 1, 5, 4}).text(std::string("\0L\0L\0MAIN", 10)));
  // The branch names string 1 and the label string 2, so comparing indexes would not match them.
  // The branch is 24 bytes long and starts at 12, which puts the label, instruction 2, at 36.
  b.addSubVector(svInstructions, Content().words({3, 24, opBranch, 0, 1, 0, 0, 12, opLabel, 2}));
  std::vector<unsigned char> vector = b.build();
  ASSERT_TRUE(read(vector)) << faultText();
  auto *procedure = static_cast<TestProcedure *>(reader.locateProcedure("MAIN"));
  EXPECT_EQ(loadWord(procedure->image.pCode + 12 + 16), 36u);
  EXPECT_EQ(loadWord(procedure->image.pCode + 12 + 20), 2u);
}

TEST_F(ReaderTest, TwoBranchesToALaterLabelAreBothResolvedAndAnUnusedLabelWarns) {
  std::vector<unsigned char> vector = procedureVector({{opBranch, Content().words({0, 1, 0, 0})},
                                                       {opBranch, Content().words({0, 1, 0, 0})},
                                                       {opLabel, Content().word(1)},
                                                       {opLabel, Content().word(2)}},
                                                      {"L", "UNUSED"})
                                          .build();
  ASSERT_TRUE(read(vector)) << faultText();
  auto *procedure = static_cast<TestProcedure *>(reader.locateProcedure("MAIN"));
  // Both branches take 24 bytes, so they start at 12 and 36 and the label "L", instruction 3, at
  // 60. The second must not replace the first while both wait for the label.
  for (std::size_t branch : {12u, 36u}) {
    EXPECT_EQ(loadWord(procedure->image.pCode + branch + 16), 60u);
    EXPECT_EQ(loadWord(procedure->image.pCode + branch + 20), 3u);
  }
  ASSERT_EQ(context.reports.size(), 1u);
  EXPECT_EQ(context.reports[0].code, rcWarning);
  EXPECT_EQ(context.reports[0].reason, rsnUnreferencedBranchLabel);
  EXPECT_EQ(context.reports[0].text, "UNUSED");
  EXPECT_EQ(context.reports[0].instruction, 4u);
  // A procedure read with problems is listed for a dump in the reply.
  reader.getOutMsg()->makeDump(&context);
  EXPECT_EQ(reader.getOutMsg()->locateTable(cv_uDumpTableId)->getNumberOfRows(), 1u);
}

TEST_F(ReaderTest, AnUnresolvedBranchIsReportedBeforeTheVectorIsRefused) {
  std::vector<unsigned char> vector = procedureVector({{opBranch, Content().words({0, 1, 0, 0})}}, {"L"}).build();
  EXPECT_FALSE(read(vector));
  // The report names the branch, instruction 1; the refusal that follows adds no further entry to
  // this list.
  ASSERT_EQ(context.reports.size(), 1u);
  EXPECT_EQ(context.reports[0].code, rcInstructionError);
  EXPECT_EQ(context.reports[0].reason, rsnBranchLabelNotFound);
  EXPECT_EQ(context.reports[0].instruction, 1u);
}

TEST_F(ReaderTest, AnEmptyArrayWarnsAndTheProcedureIsStillMade) {
  std::vector<unsigned char> vector = procedureVector({{opArray, Content().words({akVars, 0})}}).build();
  ASSERT_TRUE(read(vector)) << faultText();
  EXPECT_EQ(reader.getNumberOfProcedures(), 1u);
  ASSERT_EQ(context.reports.size(), 1u);
  EXPECT_EQ(context.reports[0].reason, rsnArrayIsEmpty);
  EXPECT_EQ(context.reports[0].text, "VAR-ARRAY");
  EXPECT_EQ(context.reports[0].id, "MAIN");
}

TEST_F(ReaderTest, AcceptsTheBoundariesOfDatesSlotsAndTimeouts) {
  // Calendar dates carry their decimal digits as hexadecimal digits, so 0x20240229 is 29 February
  // 2024.
  const Word leapDay = 0x20240229, weekday = 7;
  // Time-outs are packed in binary instead: year, month and day in the date, hour and minute in
  // the upper half of the time. Date and time both zero are accepted together. The availability
  // slots are given out of order, with an unused one in the middle.
  std::vector<unsigned char> vector =
      procedureVector({{opDates, Content().words({dtCalendar, 2, leapDay, 0x20001231})},
                       {opDates, Content().words({dtWeekDay, 1, weekday})},
                       {opTimeout, Content().words({0, 0})},
                       {opTimeout, Content().words({(2024u << 16) | (2 << 8) | 29, (23u << 24) | (59u << 16) | 59999})},
                       {opIntervals, Content().words({dtCalendar, 1, 0x20240101, 0, 0x12001300, ~0u, 0x08000900,
                                                      0x00002400, 0x23302400, 0, ~0u, ~0u, ~0u, ~0u, ~0u})}})
          .build();
  ASSERT_TRUE(read(vector)) << faultText();
  auto *procedure = static_cast<TestProcedure *>(reader.locateProcedure("MAIN"));
  // Skips the 12 bytes before the code, the instructions of 24, 20, 16 and 16 bytes, and the 16
  // bytes ahead of the interval itself. Its five slots start 8 bytes further on.
  const unsigned char *interval = procedure->image.pCode + 12 + 24 + 20 + 16 + 16 + 16;
  std::vector<Word> slot;
  for (int i = 0; i < 5; ++i) slot.push_back(loadWord(interval + 8 + 4 * i));
  // The reader sorts the slots in place by value; the unused marker ~0 is the largest word and so
  // ends up last.
  EXPECT_EQ(slot, (std::vector<Word>{0x00002400, 0x08000900, 0x12001300, 0x23302400, ~0u}));
}

TEST_F(ReaderTest, AGlobalProcedureOwnsCopiesAndInternsItsTexts) {
  auto global = std::make_shared<VectorBuilder>(procedureVector({{opString, Content().word(1)}}, {"shared"}, "G"));
  // Swapped and in EBCDIC, so the nested vector has to be converted along with the outer one.
  std::vector<unsigned char> vector = procedureVector({embedding(global)}, {"G"}).build(true, true);
  ASSERT_TRUE(read(vector)) << faultText();
  EXPECT_EQ(globalFactory.made, 1);
  EXPECT_EQ(localFactory.made, 1);
  auto *procedure = static_cast<TestProcedure *>(reader.locateProcedure("G"));
  ASSERT_NE(procedure, nullptr);
  EXPECT_TRUE(procedure->image.fGlobal);
  ZelImmStr::Handle *shared = procedure->image.dictionary->getHandle(1);
  EXPECT_EQ(shared, structureDictionary->locateHandle("shared"));
  // One use, taken by the global procedure; TestFactory gives it back when the procedure is
  // deleted.
  EXPECT_EQ(ZelImmStr::getUsage(shared), 1u);
  EXPECT_NE(structureDictionary->locateHandle("G"), nullptr);
  EXPECT_EQ(structureDictionary->locateHandle("MAIN"), nullptr);  // local texts are not interned
  std::fill(vector.begin(), vector.end(), 0);  // the global procedure keeps its own copies
  EXPECT_STREQ(procedure->image.dictionary->getText(1), "shared");
  EXPECT_EQ(loadWord(procedure->image.pCode + 12 + 8), 1u);
}

TEST_F(ReaderTest, AGlobalProcedureWithoutFactoryIsRefused) {
  // Has neither a dictionary nor a factory for global procedures, unlike the fixture's reader.
  InpMsg plain(nullptr, nullptr);
  plain.setListing(nullptr);
  auto global = std::make_shared<VectorBuilder>(procedureVector({}, {}, "G"));
  std::vector<unsigned char> vector = procedureVector({embedding(global)}, {"G"}).build();
  EXPECT_FALSE(plain.preprocess(&context, vector.data(), vector.size(), ""));
  EXPECT_EQ(faultText(), "UNEXPECTED GLOBAL PROCEDURE");
}

TEST_F(ReaderTest, NestingOfGlobalProceduresIsCapped) {
  auto nested = [](unsigned levels) {
    auto inner = std::make_shared<VectorBuilder>(procedureVector({}, {}, "G"));
    // Starts at 1 because the innermost global procedure already exists. The local procedure
    // around them is not counted: nested(3) wraps twice and gives three global ones.
    for (unsigned level = 1; level < levels; ++level)
      inner = std::make_shared<VectorBuilder>(procedureVector({embedding(inner)}, {"G"}, "G"));
    return procedureVector({embedding(inner)}, {"G"}).build();
  };
  std::vector<unsigned char> deepest = nested(InpMsg::cv_uMaxProcedureNesting);
  EXPECT_TRUE(read(deepest)) << faultText();
  std::vector<unsigned char> tooDeep = nested(InpMsg::cv_uMaxProcedureNesting + 1);
  EXPECT_FALSE(read(tooDeep));
  EXPECT_EQ(faultText(), "GLOBAL PROCEDURES ARE NESTED TOO DEEPLY");
}

TEST_F(ReaderTest, ASlaveReportsIntoItsMastersReplyUnderTheNewWorkItemId) {
  InpMsg slave(structureDictionary, &globalFactory);
  slave.setListing(nullptr);
  std::vector<unsigned char> master = procedureVector({}).build();
  ASSERT_TRUE(read(master, "WI1"));
  // From here on the slave's faults go to the master's reply, while each reader keeps its own work
  // item id.
  slave.setMasterInpMsg(&reader);
  std::vector<unsigned char> part = procedureVector({{0x999, {}}}).build();
  EXPECT_FALSE(slave.preprocess(&context, part.data(), part.size(), "PART"));
  EXPECT_EQ(faultText(), "PART: INVALID INSTRUCTION CODE");
  EXPECT_EQ(reader.getWorkItemId(), "WI1");
  EXPECT_EQ(slave.getWorkItemId(), "PART");
  EXPECT_EQ(reader.getOutMsg(true)->locateTable(cv_uRetCodeTableId)->getNumberOfRows(), 1u);
}

TEST_F(ReaderTest, EveryFuzzingSeedIsReadInEveryOrderAndCharacterSet) {
  for (const auto &[name, builder] : fuzzSeeds())
    for (bool swapped : {false, true})
      for (bool ebcdic : {false, true}) {
        std::vector<unsigned char> vector = builder.build(swapped, ebcdic);
        // A fresh reader per combination, so nothing loaded by one seed can affect the next.
        InpMsg seedReader(structureDictionary, &globalFactory);
        seedReader.setListing(nullptr);
        EXPECT_TRUE(seedReader.preprocess(&context, vector.data(), vector.size(), name.c_str()))
            << name << swapped << ebcdic << ": " << faultText();
      }
}

TEST_F(ReaderTest, ReadsAVectorAtAnyAlignmentAndAnswersIt) {
  VectorBuilder b = procedureVector({{opString, Content().word(1)}}, {"x"});
  std::vector<unsigned char> vector = b.build(true, false);
  std::vector<unsigned char> shifted(vector.size() + 1);
  // Moving the vector up by one byte puts its words off their natural alignment.
  std::copy(vector.begin(), vector.end(), shifted.begin() + 1);
  ASSERT_TRUE(reader.preprocess(&context, shifted.data() + 1, vector.size(), "")) << faultText();
  std::vector<unsigned char> reply = reader.getOutMsg()->externalizeVector(0, 0);
  // A sealed vector holds a check word that makes the XOR of its words zero, so no separate
  // comparison is needed.
  EXPECT_EQ(checkWord(reply.data(), reply.size()), 0u);
  // The request was built swapped, and the reply is written in the sender's byte order, not the
  // reader's.
  EXPECT_EQ(loadWord(reply.data()), cv_uEncodingSwapped);
}

}  // namespace
}  // namespace ZelDataVector::testing
