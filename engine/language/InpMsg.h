#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/Dictionary.h"
#include "engine/language/OutMsg.h"
#include "engine/language/Procedure.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

class ReportContext;

// String operand modes, bit flags.
enum StrMode : unsigned { stmNormal = 0, stmRegExp = 1, stmCouldBeNull = 2 };
enum DateType { dtWeekDay = 0, dtCalendar = 1 };

// Operand arrays other than strings, dates and intervals, with their element layout.
enum ArrayKind {
  akVars,              // strId, uValue, strText
  akNumVars,           // strId, uValue
  akTxtVars,           // strId, strText
  akCopyVarSpecs,      // strSrcVarId, strDstVarId
  akVarHistoryMsgs,    // uNumber, strHistoryMsg
  akEventDataDescrs,   // uTypeId, strQualifier
  akRelSpecs,          // strId, nDir
  akOperators,         // uAttr, strLsVarId, strRsVarId, uRsConst
  akUInts              // one number
};

// Options of an array check, bit flags.
enum ArrayOption : unsigned {
  aoNone = 0,
  aoTextIsRegExp = 1,     // variable texts are patterns
  aoDirectionBit1 = 2     // relationship directions may carry bit 1
};

// Reads a data vector that arrives as a work item, a configuration part file or an embedded
// global procedure: checks it, converts it in place to the reader's byte order and to ASCII,
// checks every string against the dictionary, preprocesses every instruction, resolves
// branch labels and turns each procedure into a procedure object. While a procedure runs the
// reader is its operand accessor, and it makes the reply writer on demand.
class InpMsg {
 public:
  // What the reader needs of the instruction set: whether an opcode exists, whether all its
  // operand words may be swapped in one sweep, and its preprocess routine.
  class InstructionSet {
   public:
    virtual ~InstructionSet() = default;
    virtual bool locate(Word opcode, bool &canTranslateAllWords) const = 0;
    virtual void preprocess(Word opcode, InpMsg &reader) const = 0;
  };

  // The process's instruction set and the factory of local procedures, set by the engine.
  static void setInstructionSet(const InstructionSet *instructions);
  static void setLocalProcedureFactory(Procedure::Factory *factory);

  // Embedded global procedures may nest this deep.
  static constexpr unsigned cv_uMaxProcedureNesting = 16;

  // Everything the reader makes for a work item belongs to `requestPart`; global procedures
  // intern their texts in `structureDictionary`.
  InpMsg(ZelPart::Request *requestPart, ZelImmStr::Dictionary *structureDictionary,
         Procedure::Factory *globalProcedureFactory);
  // The same in the current request part.
  InpMsg(ZelImmStr::Dictionary *structureDictionary, Procedure::Factory *globalProcedureFactory);
  virtual ~InpMsg();
  InpMsg(const InpMsg &) = delete;
  InpMsg &operator=(const InpMsg &) = delete;

  // Reads the vector of `length` bytes at `data` (or none) for `context`; false when it was
  // refused, which is reported with its text. The buffer is changed in place and must
  // outlive the reader and its procedures.
  bool preprocess(ReportContext *context, unsigned char *data, std::size_t length, const char *workItemId);

  // Writes the listing of every table read to `listing` (standard output unless changed;
  // none switches it off).
  void setListing(std::ostream *listing) { iv_pListing = listing; }

  OutMsg *getOutMsg(bool doNotCreate = false);

  void addProcedure(Procedure *procedure);
  void removeProcedure(Procedure *procedure);
  Procedure *locateProcedure(const char *id) const;
  std::size_t getNumberOfProcedures() const { return iv_collOfProcedures.size(); }

  // Reads the run of sub-vectors from `begin` to `end` inside the current instruction as a
  // global procedure, keeping the state of the procedure being read.
  void preprocessProcedure(unsigned char *begin, unsigned char *end);

  // Operand checks for the instruction preprocessors. Each operand must lie inside the
  // current instruction; each fault raises the reader's error.
  // The operand of `bytes` bytes at `offset` of the current instruction.
  unsigned char *getOperand(std::size_t offset, std::size_t bytes, const char *name) const;
  Word getOperandWord(std::size_t offset, const char *name) const { return loadWord(getOperand(offset, 4, name)); }
  void preprocessString(const char *name, unsigned char *string, long index, unsigned mode);
  // Each returns the address right after the array.
  unsigned char *preprocessArray(ArrayKind kind, unsigned char *array, bool allowEmpty, unsigned options = aoNone);
  unsigned char *preprocessArray(const char *name, unsigned char *strings, bool allowEmpty, unsigned mode);
  unsigned char *preprocessDateArray(DateType type, unsigned char *dates, bool allowEmpty);
  unsigned char *preprocessIntervalArray(DateType type, unsigned char *intervals, bool allowEmpty);
  void preprocessDate(Word value, DateType type, long index);
  void preprocessTimeout(const char *name, Word date, Word time);
  // Returns the address after the descriptor and its filter array.
  unsigned char *preprocessTableDescriptor(unsigned char *descriptor, bool withFilters);
  // An inline text after its length word: the word is converted, the text with its NUL must
  // lie inside the instruction, and its characters are converted to ASCII.
  const char *preprocessInlineText(const char *name, unsigned char *lengthWord);
  void preprocessBranch(const char *label);
  void preprocessBranchLabel(const char *label);
  [[noreturn]] void throwInstructionParamError(const char *name, const char *reason, long index);

  // Records a reader fault: trace line, context code, row of the reply's return-code table.
  void setRetCode(Word code, Word reasonCode, const std::string &text);
  void reset();

  const Header *getHeader() const { return iv_pHeader; }
  Language getLanguage() const { return iv_nLanguage; }
  const std::string &getWorkItemId() const { return iv_strWorkItemId; }
  unsigned char *getIP() const { return iv_pIP; }
  Word getInstructionLength() const { return iv_uInstructionLength; }
  Word getInstructionNumber() const { return iv_uInstruction; }
  Word getOffset() const { return iv_uOffset; }
  const std::string &getProcedureId() const { return iv_szProcedureId; }
  const Dictionary *getDictionary() const { return iv_pDictionary.get(); }
  void setContext(ReportContext *context) { iv_pContext = context; }
  ReportContext *getContext() const { return iv_pContext; }
  bool shouldTranslateWords() const { return iv_fTranslateWords; }
  bool shouldTranslateChars() const { return iv_fTranslateChars; }
  unsigned char *getWorkItemData() const { return iv_pWorkItemData; }
  ZelPart::Request *getRequestPart() const { return iv_pRequestPart; }
  ZelImmStr::Dictionary *getStructureDictionary() const { return iv_pStructureDictionary; }
  InpMsg *getMasterInpMsg() const { return iv_pMasterInpMsg; }
  void setMasterInpMsg(InpMsg *master) { iv_pMasterInpMsg = master; }
  // Takes ownership of a slave reader, once.
  void addSlaveInpMsg(std::unique_ptr<InpMsg> slave);

 private:
  // Labels defined and branches waiting for their label in the procedure being read, both
  // keyed by the label's text.
  struct BranchBook {
    struct Site {
      unsigned char *pIP;
      Word uOffset;
      Word uInstruction;
    };
    struct Label {
      Site site;
      Word uUsage = 0;
    };
    std::map<std::string, Label> labels;
    std::map<std::string, std::vector<Site>> pending;

    static void resolve(const Site &branch, Label &label);
  };

  void readHeader(std::size_t length);
  void readProcedureRun(unsigned char *begin, unsigned char *end, bool global);
  void readTable(unsigned char *sub, Word length, Word type);
  void readInstructions(unsigned char *code, Word length);
  void finishBranches();
  void deleteProcedures();
  unsigned char *operand(unsigned char *at, std::size_t bytes, const char *name, long index = -1) const;
  void warnEmpty(const char *detail);
  void checkSlot(Word *slot, Word interval, const char *slotName);

  unsigned char *iv_pIP = nullptr;
  Word iv_uOffset = 0;
  Word iv_uInstructionLength = 0;
  std::unique_ptr<OutMsg> iv_pOutMsg;
  Header *iv_pHeader = nullptr;
  ReportContext *iv_pContext = nullptr;
  Language iv_nLanguage = langNONE;
  std::shared_ptr<Dictionary> iv_pDictionary;
  Word iv_uInstruction = 0;
  std::string iv_szProcedureId;
  std::string iv_strWorkItemId;
  unsigned char *iv_pWorkItemData = nullptr;
  std::size_t iv_uWorkItemDataLength = 0;
  InpMsg *iv_pMasterInpMsg = nullptr;
  bool iv_fTranslateWords = false;
  bool iv_fTranslateChars = false;
  std::multimap<std::string, Procedure *> iv_collOfProcedures;
  ZelPart::Request *iv_pRequestPart;
  Procedure::Factory *iv_pGlobalProcedureFactory;
  std::vector<std::unique_ptr<InpMsg>> iv_collOfSlaveInpMsgs;
  ZelImmStr::Dictionary *iv_pStructureDictionary;
  std::unique_ptr<BranchBook> iv_pBranches;
  unsigned iv_uNesting = 0;
  std::ostream *iv_pListing;
};

}  // namespace ZelDataVector
