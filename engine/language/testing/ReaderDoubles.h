#pragma once

#include <string>
#include <vector>

#include "engine/language/InpMsg.h"
#include "engine/language/ReportContext.h"
#include "engine/language/Translate.h"

// A recording context, an instruction set that exercises every operand check of the reader,
// and procedure factories: what the reader's tests and its fuzz target run it with.
namespace ZelDataVector::testing {

// Records what the reader and writer report.
class RecordingContext : public ReportContext {
 public:
  struct Report {
    RetCode code;
    RetCodeReason reason;
    std::string text;
    std::string id;
    unsigned instruction;
  };

  void recordStartTime() override { ++starts; }
  InpMsg *getInpMsg() const override { return inpMsg; }
  void setInpMsg(InpMsg *reader) override { inpMsg = reader; }
  unsigned getNumberOfReportedProblems() const override { return problems; }
  void setRetCode(Word code, Word reasonCode) override {
    if (code > retCode || (code == retCode && reasonCode > reason)) retCode = code, reason = reasonCode;
  }
  void setRetCode(RetCode code, RetCodeReason why, const char *text, const char *id, unsigned instruction) override {
    reports.push_back({code, why, text ? text : "", id ? id : "", instruction});
    setRetCode(code, externalReasonCode(why));
    if (code != rcInformation) ++problems;
  }
  void trace(const std::string &line) override { traces.push_back(line); }

  InpMsg *inpMsg = nullptr;
  Word retCode = 0, reason = 0;
  unsigned problems = 0, starts = 0;
  std::vector<Report> reports;
  std::vector<std::string> traces;
};

// Opcodes of a small instruction set that exercises every operand check of the reader.
enum TestOpcode : Word {
  opNoop = 0x100,
  opString = 0x101,      // +8 a string
  opBranch = 0x102,      // +8 condition, +12 label, +16 target offset, +20 target instruction
  opLabel = 0x103,       // +8 label
  opArray = 0x104,       // +8 array kind, +12 the array
  opDates = 0x105,       // +8 date type, +12 the dates
  opIntervals = 0x106,   // +8 date type, +12 the intervals
  opTimeout = 0x107,     // +8 date, +12 time
  opDescriptor = 0x108,  // +8 a table descriptor with filters
  opFootprint = 0x109,   // +8 text length, +12 the text (converted by its routine)
  opGlobal = 0x10A,      // +8 id, +12 rank, +16 block length from +16, +20 a word, +24 sub-vectors
  opStrings = 0x10B,     // +8 an array of strings
  opAgentOrder = 0x10C   // +8 two string arrays, the second where the first ends
};

class TestInstructionSet : public InpMsg::InstructionSet {
 public:
  bool locate(Word opcode, bool &all) const override {
    if (opcode < opNoop || opcode > opAgentOrder) return false;
    all = opcode != opFootprint && opcode != opGlobal;
    return true;
  }
  void preprocess(Word opcode, InpMsg &r) const override {
    unsigned char *ip = r.getIP();
    auto word = [&](std::size_t at) { return r.getOperandWord(at, "OPERAND"); };
    switch (opcode) {
      case opString: r.preprocessString("NAME", ip + 8, -1, stmNormal); break;
      case opBranch: {
        r.preprocessString("LABEL ID", ip + 12, -1, stmCouldBeNull);
        if (const char *label = r.getDictionary()->getText(word(12))) r.preprocessBranch(label);
        break;
      }
      case opLabel:
        r.preprocessString("LABEL ID", ip + 8, -1, stmNormal);
        r.preprocessBranchLabel(r.getDictionary()->getText(word(8)));
        break;
      case opArray: r.preprocessArray(static_cast<ArrayKind>(word(8) % (akUInts + 1)), ip + 12, false); break;
      case opDates: r.preprocessDateArray(word(8) ? dtCalendar : dtWeekDay, ip + 12, false); break;
      case opIntervals: r.preprocessIntervalArray(word(8) ? dtCalendar : dtWeekDay, ip + 12, false); break;
      case opTimeout: r.preprocessTimeout("TIMEOUT", word(8), word(12)); break;
      case opDescriptor: r.preprocessTableDescriptor(ip + 8, true); break;
      case opFootprint: r.preprocessInlineText("FOOTPRINT", ip + 8); break;
      case opGlobal:
        if (r.shouldTranslateWords()) translate(r.getOperand(8, 12, "OPERAND"), 3);
        r.preprocessString("PROCEDURE ID", ip + 8, -1, stmNormal);
        r.preprocessProcedure(ip + 24, ip + 16 + word(16));
        break;
      case opStrings: r.preprocessArray("NAMES", ip + 8, false, stmNormal); break;
      case opAgentOrder:
        r.preprocessArray("RESET VARIABLE ID", r.preprocessArray("ORDER VARIABLE ID", ip + 8, true, stmNormal), true,
                          stmNormal);
        break;
      default: break;
    }
  }
};

class TestProcedure : public Procedure {
 public:
  TestProcedure(Procedure::Factory *factory, ProcedureImage image) : factory(factory), image(std::move(image)) {}
  const std::string &getId() const override { return image.strId; }
  Factory *getProcedureFactory() const override { return factory; }
  void queryDump(OutMsg::Table &table, ReportContext *) override {
    table.addRow();
    table.setData(colProcedureId, image.strId.c_str());
  }

  Procedure::Factory *factory;
  ProcedureImage image;
};

class TestFactory : public Procedure::Factory {
 public:
  Procedure *newProcedure(InpMsg &, ProcedureImage image) override {
    ++made;
    return new TestProcedure(this, std::move(image));
  }
  // Gives back the uses of a global procedure's texts, as the engine's factory does.
  void deleteProcedure(Procedure *procedure) override {
    ++deleted;
    auto *made = static_cast<TestProcedure *>(procedure);
    if (made->image.fGlobal) cleanupGlobalDictionary(*made->image.dictionary);
    delete procedure;
  }
  int made = 0, deleted = 0;
};


}  // namespace ZelDataVector::testing
