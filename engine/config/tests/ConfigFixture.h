/*
 * Builds small p-code vectors, runs them on the administration interpreter and decodes the replies
 * into rows and strings that a test can compare. A test usually writes its files under the node
 * root, makes a work item from instruction makers and passes it to run(). The fake applier, handed
 * to the configuration manager in SetUp, notes what it is asked to do, so that a test can check
 * the calls as well as the reply.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/config/ZelAdmStructureInterpreter.h"
#include "engine/config/ZelConfigApplier.h"
#include "engine/config/ZelSchStructureInterpreter.h"
#include "engine/config/tests/ConfigTestBridge.h"
#include "engine/language/Instruction.h"
#include "engine/language/TableCursor.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/language/testing/PCodeFixture.h"
#include "platform/base/NodePath.h"

// The configuration tests' world: the p-code machine, the administration and schedule
// structures, a structure configuration owner, a fake applier of structure parts with a
// small updater, and a node root in a temporary directory that holds the test's files.
namespace config_testing {

using ZelDataVector::Word;
using ZelPCode::Interpreter;
using Instruction = ZelDataVector::VectorBuilder::Instruction;
using Content = ZelDataVector::VectorBuilder::Content;
using StructureOwner = ZelConfigFor<ZelPart::Structure>::Owner;

// Carries the configuration-update instructions out on the structure owner; every other
// instruction is not applicable, which gives a part an error on demand.
class TestUpdater : public Interpreter {
 public:
  explicit TestUpdater(StructureOwner &owner) : iv_owner(owner) {}
  void updateConfiguration(Context &context, Word mode, ZelPCode::String id) override {
    iv_owner.prepareConfigUpdate(context.getText(id), static_cast<ZelConfig::UpdateMode>(mode));
  }
  // Passed on without checking for an open update, unlike in the schedule interpreter.
  void completeConfiguration(Context &) override { iv_owner.completeConfigUpdate(); }

 private:
  StructureOwner &iv_owner;
};

// Notes the calls it gets and runs structure parts on its one updater. The contexts it makes are
// given that updater's address, so they must not be used after the applier is gone.
class FakeApplier : public ZelConfigApplier {
 public:
  explicit FakeApplier(StructureOwner &owner) : updater(owner) {}

  ZelDataVector::Procedure::Factory *getGlobalProcedureFactory() override { return &ZelPCode::Procedure::cv_factory; }
  std::unique_ptr<Interpreter::Context> newUpdaterContext() override {
    ++preprocessContexts;
    return std::make_unique<Interpreter::Context>(&updater);
  }
  Word applyStructurePart(ZelDataVector::InpMsg &reader, ZelPCode::Procedure *main) override {
    // A part without a main procedure is noted as "takeover"; nothing is run for it, and the
    // return code is that of a fresh context.
    applied.push_back(main ? "MAIN" : "takeover");
    Interpreter::Context context(&updater);
    context.setInpMsg(&reader);
    if (main) context.runProcedure(*main);
    return context.getRetCode();
  }
  // Only counts: cleaning up a structure part of two sources with this applier adds 2.
  void evaluateStructure() override { ++evaluations; }

  TestUpdater updater;
  // One entry for each applied structure part, in the order of the calls.
  std::vector<std::string> applied;
  int evaluations = 0;
  int preprocessContexts = 0;
};

// One decoded row of a reply table: fixed cells by column id, blocks likewise; string cells
// hold their texts.
struct Row {
  std::map<Word, Word> numbers;
  std::map<Word, std::string> texts;
  std::vector<std::map<Word, std::string>> blockTexts;
};

// Gathers the rows of every table with this id, in reply order; without such a table the result is
// empty.
inline std::vector<Row> rowsOf(const ZelDataVector::testing::Decoded &decoded, Word tableId) {
  std::vector<Row> rows;
  for (const auto &[layout, sub] : decoded.tables) {
    if (layout.descriptor.uTableId != tableId) continue;
    ZelDataVector::TableCursor cursor(sub, layout, decoded.frame.fTranslateWords);
    for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
      Row row;
      // Cells are read by position but stored under their column id.
      for (Word column = 0; column < layout.descriptor.uFixedCount; ++column) {
        const Word id = cursor.getFixedColumnId(column);
        // A string cell holds an index into the decoded texts, so it is stored as the text; other
        // cells are stored as numbers.
        if (ZelDataVector::isStringColumn(id))
          row.texts[id] = decoded.texts[cursor.getFixed(column)];
        else
          row.numbers[id] = cursor.getFixed(column);
      }
      // getBlockCount() is the number of blocks in this row, while uBlockCount is the number of
      // columns in a block. Every block cell is taken as a text index, so this suits tables whose
      // block columns are strings, such as the source ids.
      for (Word block = 0; block < cursor.getBlockCount(); ++block) {
        std::map<Word, std::string> cells;
        for (Word column = 0; column < layout.descriptor.uBlockCount; ++column)
          cells[cursor.getBlockColumnId(column)] = decoded.texts[cursor.getBlock(block, column)];
        row.blockTexts.push_back(cells);
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// The reply rows of the return-code table as "code:reason:text".
inline std::vector<std::string> reportsOf(const ZelDataVector::testing::Decoded &decoded) {
  std::vector<std::string> reports;
  // Code 4 with reason 30 and text "X" gives "4:30:X". A row that lacks one of the columns makes
  // at() throw.
  for (const Row &row : rowsOf(decoded, ZelDataVector::cv_uRetCodeTableId))
    reports.push_back(std::to_string(row.numbers.at(ZelDataVector::colRetCode)) + ":" +
                      std::to_string(row.numbers.at(ZelDataVector::colRetCodeReason)) + ":" +
                      row.texts.at(ZelDataVector::colReasonText));
  return reports;
}

class ConfigTest : public ZelPCode::testing::PCodeTest {
 protected:
  using AdminContext = ZelAdmStructure::AdminInterpreter::Context;

  // An administration work item: a reader of a vector whose "MAIN" holds `instructions`,
  // on its own context; run() carries "MAIN" out and decodes the reply.
  struct WorkItem {
    explicit WorkItem(ZelAdmStructure::AdminInterpreter &interpreter) : context(&interpreter) {}
    AdminContext context;
    std::vector<unsigned char> vector;
    // Not owned here; it points to the reader that read() returned.
    ZelDataVector::InpMsg *reader = nullptr;
  };

  void SetUp() override {
    PCodeTest::SetUp();
    // The process id keeps test processes that run side by side out of each other's files.
    iv_root = std::filesystem::temp_directory_path() / ("engine_config_test_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(iv_root);
    std::filesystem::create_directories(iv_root / "cfg");
    ::setenv(dorv_base::NODE_ROOT_ENV, iv_root.c_str(), 1);
    config_test_bridge::traces().clear();
    // Comes before manager(), which dereferences the current structure.
    ZelAdmStructure::createInstance();
    manager().setStructureApplier(&applier);
  }
  void TearDown() override {
    // Work items go first, then the readers they point to, then the structure; the node root stays
    // in place until all of them are gone.
    iv_workItems.clear();
    readers.clear();
    ZelAdmStructure::destroyInstance();
    ::unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(iv_root);
    PCodeTest::TearDown();
  }

  static ZelConfigManager &manager() { return *ZelAdmStructure::current->getConfigManager(); }
  // An instance must exist, as psCurrent is null without one; createInstance() replaces it, so
  // don't keep the reference across that call.
  static ZelConfigFor<ZelPart::Schedule>::Owner &scheduleOwner() { return *ZelSchStructure::psCurrent; }

  // A file under the node root, named by its system path.
  std::filesystem::path onNode(const std::string &systemPath) const { return iv_root / systemPath.substr(1); }
  // The path must start with "/", which is dropped: "/cfg/a" is written to "cfg/a" under the root.
  // A stream that can't open reports nothing, so the directory must exist; SetUp makes "/cfg".
  void writeFile(const std::string &systemPath, const std::string &text) const {
    std::ofstream(onNode(systemPath), std::ios::binary) << text;
  }
  void writeBytes(const std::string &systemPath, const std::vector<unsigned char> &bytes) const {
    std::ofstream(onNode(systemPath), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A part vector whose "MAIN" opens an update of each source and completes it.
  static std::vector<unsigned char> partDefining(const std::vector<std::string> &sources,
                                                 std::vector<Instruction> more = {}) {
    ZelDataVector::VectorBuilder builder;
    std::vector<Instruction> main;
    // Two sources give four instructions, an update and its completion for each, so no update is
    // open when the next begins.
    for (const std::string &source : sources) {
      main.push_back({ZelPCode::instUpdateConfiguration, Content().word(ZelConfig::CompleteUpdate).word(builder.string(source))});
      main.push_back({ZelPCode::instCompleteConfiguration, Content()});
    }
    // These run after the last update is completed, so an instruction that needs an open update
    // has to bring its own.
    for (Instruction &instruction : more) main.push_back(instruction);
    builder.addDictionary().addProcedure("MAIN", main);
    return builder.build();
  }

  // An administration work item of `instructions`, read and ready to run. Each instruction
  // is made by a function that gets the builder, for its strings.
  using Make = std::function<Instruction(ZelDataVector::VectorBuilder &)>;
  WorkItem &workItem(const std::vector<Make> &instructions = {}) {
    // Items are held by pointer, so a returned reference stays valid when further items are added.
    iv_workItems.push_back(std::make_unique<WorkItem>(adminInterpreter));
    WorkItem &item = *iv_workItems.back();
    ZelDataVector::VectorBuilder builder;
    builder.setVectorType(ZelDataVector::mvAdministrationWorkItem);
    std::vector<Instruction> main;
    // The makers enter their strings in the builder here, ahead of addDictionary().
    for (const Make &make : instructions) main.push_back(make(builder));
    builder.addDictionary().addProcedure("MAIN", main);
    item.vector = builder.build();
    // Reads from the item's own vector, not from a local one, so the bytes last as long as the
    // item.
    item.reader = &read(item.vector, item.context, "ADMIN");
    EXPECT_TRUE(lastReadAccepted);
    return item;
  }
  static ZelDataVector::testing::Decoded run(WorkItem &item) {
    // "MAIN" is there even for an item without instructions, since workItem() always adds it.
    item.context.runProcedure(*procedure(*item.reader, "MAIN"));
    return reply(item);
  }
  // Can also be used without run(), to decode the reply as it stands with the context's present
  // return code and reason.
  static ZelDataVector::testing::Decoded reply(WorkItem &item) {
    return ZelDataVector::testing::decode(
        item.reader->getOutMsg()->externalizeVector(item.context.getRetCode(), item.context.getRetCodeReason()));
  }

  static Make readConfiguration(std::string location, std::string id, Word action = 0) {
    // Captures by value, because the maker is called later, in workItem(), when the arguments are
    // gone.
    return [=](ZelDataVector::VectorBuilder &b) {
      return Instruction{ZelPCode::instReadConfiguration,
                         Content().word(b.string(location)).word(b.string(id)).word(action).word(0x4D)};
    };
  }
  static Make applyConfiguration(Word action) {
    return [=](ZelDataVector::VectorBuilder &) {
      return Instruction{ZelPCode::instApplyConfiguration, Content().word(action)};
    };
  }
  // Fits any opcode whose one operand is a string.
  static Make withName(Word opcode, std::string name) {
    return [=](ZelDataVector::VectorBuilder &b) { return Instruction{opcode, Content().word(b.string(name))}; };
  }
  static Make plain(Word opcode) {
    return [=](ZelDataVector::VectorBuilder &) { return Instruction{opcode, Content()}; };
  }

  // Declared before the applier, whose updater keeps a reference to it, so it is built earlier and
  // destroyed later.
  StructureOwner structureOwner;
  FakeApplier applier{structureOwner};
  ZelAdmStructure::AdminInterpreter adminInterpreter;

 private:
  std::filesystem::path iv_root;
  std::vector<std::unique_ptr<WorkItem>> iv_workItems;
};

}  // namespace config_testing
