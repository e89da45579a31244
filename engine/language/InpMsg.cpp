/*
 * Reads a work item's data vector in place, brings its words and characters into the reader's
 * form, and turns each run of sub-vectors into a procedure. The path goes from preprocess through
 * readHeader to readProcedureRun, which takes dictionary, tables and instructions in that order
 * because the later parts refer to the dictionary. An instruction that holds a global procedure
 * leads back into readProcedureRun through preprocessProcedure. A Fault anywhere on this path ends
 * in preprocess, which reports it and drops what was read. Slave messages share the reply and the
 * reported work-item ID of their master.
 */
#include "engine/language/InpMsg.h"

#include <cstring>
#include <iostream>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/ReportContext.h"
#include "engine/language/SubVectorRun.h"
#include "engine/language/TableListing.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"
#include "engine/language/VectorFrame.h"

namespace ZelDataVector {
namespace {

// Both pointers are shared by all messages and not owned. Without the instruction set every
// instruction is refused, and without the factory every local procedure.
const InpMsg::InstructionSet *gpInstructionSet = nullptr;
Procedure::Factory *gpLocalProcedureFactory = nullptr;

}  // namespace

void InpMsg::setInstructionSet(const InstructionSet *instructions) { gpInstructionSet = instructions; }
void InpMsg::setLocalProcedureFactory(Procedure::Factory *factory) { gpLocalProcedureFactory = factory; }

InpMsg::InpMsg(ZelPart::Request *requestPart, ZelImmStr::Dictionary *structureDictionary,
               Procedure::Factory *globalProcedureFactory)
    : iv_pRequestPart(requestPart),
      iv_pGlobalProcedureFactory(globalProcedureFactory),
      iv_pStructureDictionary(structureDictionary),
      iv_pListing(&std::cout) {}

InpMsg::InpMsg(ZelImmStr::Dictionary *structureDictionary, Procedure::Factory *globalProcedureFactory)
    : InpMsg(ZelPart::Request::getCurrent(), structureDictionary, globalProcedureFactory) {}

InpMsg::~InpMsg() {
  // Slaves go first because they reach the reply through this master while deleting their
  // procedures. The reply goes last, since deleteProcedures still takes procedures off its dump
  // list.
  iv_collOfSlaveInpMsgs.clear();
  deleteProcedures();
  iv_pOutMsg.reset();
}

bool InpMsg::preprocess(ReportContext *context, unsigned char *data, std::size_t length, const char *workItemId) {
  const std::string newId = workItemId ? workItemId : "";
  context->recordStartTime();
  iv_pContext = context;
  iv_pWorkItemData = data;
  iv_uWorkItemDataLength = length;
  std::string mastersId;
  // setRetCode names the master's work item, so a slave lends the master its own ID for the
  // duration of the call.
  if (iv_pMasterInpMsg) {
    mastersId = iv_pMasterInpMsg->iv_strWorkItemId;
    iv_pMasterInpMsg->iv_strWorkItemId = newId;
  } else {
    context->setInpMsg(this);
  }
  iv_strWorkItemId = newId;
  bool accepted = true;
  if (data) {
    try {
      readHeader(length);
      // The caller's buffer need not be aligned: header words are read byte-wise.
      std::size_t begin = cv_prefixSize + std::size_t{headerWord(iv_pHeader, offsetof(Header, uLength))} +
                          headerWord(iv_pHeader, offsetof(Header, uSignatureLength));
      std::size_t total = loadWord(data + cv_prefixTotalLengthOffset);
      readProcedureRun(data + begin, data + total, false);
    } catch (const Fault &fault) {
      // Must come before reset, which clears the context and the ID that the report needs.
      setRetCode(rcWorkItemError, cv_uReaderFaultReason, fault.what());
      reset();
      iv_strWorkItemId = newId;
      accepted = false;
    }
  }
  if (iv_pMasterInpMsg) iv_pMasterInpMsg->iv_strWorkItemId = mastersId;
  return accepted;
}

void InpMsg::readHeader(std::size_t length) {
  VectorFrame frame = readVectorFrame(iv_pWorkItemData, length);
  iv_fTranslateWords = frame.fTranslateWords;
  iv_fTranslateChars = frame.fTranslateChars;
  // The total length has to be in the reader's order before preprocess uses it to find the end of
  // the run.
  if (iv_fTranslateWords) translate(iv_pWorkItemData + cv_prefixTotalLengthOffset, 2);
  iv_pHeader = reinterpret_cast<Header *>(iv_pWorkItemData + cv_prefixSize);
  translate(iv_pHeader, iv_fTranslateWords, iv_fTranslateChars, ceEBCDIC);
  if (iv_fTranslateChars && frame.uSignatureLength)
    translate(reinterpret_cast<char *>(iv_pWorkItemData) + cv_prefixSize + frame.uHeaderLength,
              frame.uSignatureLength, ceEBCDIC);
  iv_nLanguage = frame.language;
}

void InpMsg::readProcedureRun(unsigned char *begin, unsigned char *end, bool global) {
  if (global && !iv_pGlobalProcedureFactory) throw Fault("UNEXPECTED GLOBAL PROCEDURE");
  // Reads the run while its words are still in the sender's order, so the length and type words of
  // each sub-vector are swapped only afterwards.
  std::vector<SubVectorRef> run = readSubVectorRun(begin, 0, end - begin, iv_fTranslateWords);
  if (iv_fTranslateWords)
    for (const SubVectorRef &sub : run) translate(begin + sub.offset, 2);

  const SubVectorRef *dictionarySub = findSubVector(run, svDictionary);
  if (!dictionarySub) throw Fault("DICTIONARY IS MISSING");
  unsigned char *dictionary = begin + dictionarySub->offset;
  DictionaryLayout layout = readDictionaryLayout(dictionary, dictionarySub->uLength, iv_fTranslateWords);
  // Swaps the count and two words per entry: 7 words for 3 entries. The layout was read before
  // this with the swap flag; Dictionary reads the same words after it without one.
  if (iv_fTranslateWords) translate(dictionary + 8, 1 + std::size_t{layout.uCount} * 2);
  if (iv_fTranslateChars)
    translate(reinterpret_cast<char *>(dictionary) + layout.poolOffset, layout.poolSize, ceEBCDIC);
  auto resolved = std::make_shared<Dictionary>(dictionary, dictionarySub->uLength, global);
  if (global && iv_pStructureDictionary) resolved->internTexts(*iv_pStructureDictionary);
  iv_pDictionary = resolved;

  for (const SubVectorRef &sub : run)
    if (sub.uType == svTable || sub.uType == svEventTable) readTable(begin + sub.offset, sub.uLength, sub.uType);

  const SubVectorRef *codeSub = findSubVector(run, svInstructions);
  if (!codeSub) throw Fault("INSTRUCTIONS ARE MISSING");
  if (codeSub->uLength < cv_codeFirstInstructionOffset) throw Fault("INVALID INSTRUCTION SUB-VECTOR LENGTH");
  ProcedureImage image;
  image.fGlobal = global;
  image.uCodeLength = codeSub->uLength;
  unsigned char *code = begin + codeSub->offset;
  // A global procedure gets its own code and texts so that it can outlive the vector. A local one
  // points into the caller's buffer, which must stay in place as long as the procedure is used.
  if (global) {
    image.ownedCode = std::make_unique<unsigned char[]>(codeSub->uLength);
    std::memcpy(image.ownedCode.get(), code, codeSub->uLength);
    code = image.ownedCode.get();
  }
  image.pCode = code;
  image.dictionary = resolved;

  if (iv_fTranslateWords) translate(code + 8);
  iv_pIP = code;
  iv_uInstructionLength = codeSub->uLength;
  preprocessString("PROCEDURE ID", code + 8, -1, stmNormal);
  image.strId = resolved->getText(loadWord(code + 8));
  // Problems in nested procedures raise the same counter, so the enclosing procedure is marked for
  // the dump as well.
  const unsigned problems = iv_pContext->getNumberOfReportedProblems();
  const std::string previousId = iv_szProcedureId;
  iv_szProcedureId = image.strId;

  readInstructions(code, codeSub->uLength);
  finishBranches();

  Procedure::Factory *factory = global ? iv_pGlobalProcedureFactory : gpLocalProcedureFactory;
  if (!factory) throw Fault("NO PROCEDURE FACTORY");
  Procedure *procedure = factory->newProcedure(*this, std::move(image));
  // Entered directly and not through addProcedure, which would delete an earlier procedure with
  // the same ID.
  iv_collOfProcedures.emplace(procedure->getId(), procedure);
  if (iv_pContext->getNumberOfReportedProblems() != problems)
    if (InpMsg *owner = iv_pContext->getInpMsg()) owner->getOutMsg()->addProcedureForDump(procedure);
  iv_szProcedureId = previousId;
}

void InpMsg::readTable(unsigned char *sub, Word length, Word type) {
  TableLayout layout = readTableLayout(sub, length, type, iv_fTranslateWords, iv_pDictionary->getCount());
  if (iv_fTranslateWords) translate(sub + 8, (length - 8) / sizeof(Word));
  if (iv_pListing) writeTableListing(*iv_pListing, sub, layout, *iv_pDictionary);
}

void InpMsg::readInstructions(unsigned char *code, Word length) {
  iv_uInstruction = 0;
  iv_uOffset = static_cast<Word>(cv_codeFirstInstructionOffset);
  while (iv_uOffset < length) {
    unsigned char *ip = code + iv_uOffset;
    // The loop condition keeps this subtraction from wrapping. Length and opcode must both be
    // there before they are swapped and read.
    if (length - iv_uOffset < 8) throw Fault("INVALID INSTRUCTION LENGTH");
    if (iv_fTranslateWords) translate(ip, 2);
    Word instructionLength = loadWord(ip);
    if (instructionLength < 8 || instructionLength % 4 != 0 || instructionLength > length - iv_uOffset)
      throw Fault("INVALID INSTRUCTION LENGTH");
    ++iv_uInstruction;
    Word opcode = loadWord(ip + 4);
    bool translateAll = false;
    if (!gpInstructionSet || !gpInstructionSet->locate(opcode, translateAll)) throw Fault("INVALID INSTRUCTION CODE");
    // A record of 20 bytes has 3 words left to swap. If translateAll stays false, the operands are
    // still in the sender's order when preprocess gets them.
    if (iv_fTranslateWords && translateAll) translate(ip + 8, (instructionLength - 8) / sizeof(Word));
    iv_pIP = ip;
    iv_uInstructionLength = instructionLength;
    gpInstructionSet->preprocess(opcode, *this);
    iv_uOffset += instructionLength;
  }
}

void InpMsg::preprocessProcedure(unsigned char *begin, unsigned char *end) {
  // The nested run must lie behind the length and opcode words and inside the current instruction.
  if (begin < iv_pIP + 8 || end < begin || end > iv_pIP + iv_uInstructionLength)
    throw Fault("INVALID GLOBAL PROCEDURE LENGTH");
  if (iv_uNesting >= cv_uMaxProcedureNesting) throw Fault("GLOBAL PROCEDURES ARE NESTED TOO DEEPLY");
  unsigned char *ip = iv_pIP;
  // The nested run overwrites the reading position, the dictionary and the branch book, so all are
  // put back for the rest of the enclosing procedure. A Fault skips this, and preprocess then
  // resets the message.
  const Word offset = iv_uOffset, instruction = iv_uInstruction, instructionLength = iv_uInstructionLength;
  std::shared_ptr<Dictionary> dictionary = iv_pDictionary;
  std::unique_ptr<BranchBook> branches = std::move(iv_pBranches);
  ++iv_uNesting;
  readProcedureRun(begin, end, true);
  --iv_uNesting;
  iv_pBranches = std::move(branches);
  iv_pDictionary = dictionary;
  iv_pIP = ip;
  iv_uOffset = offset;
  iv_uInstruction = instruction;
  iv_uInstructionLength = instructionLength;
}

OutMsg *InpMsg::getOutMsg(bool doNotCreate) {
  // Slaves create no reply of their own. The master's is built at first use, from the header and
  // translation flags as they stand then.
  if (iv_pMasterInpMsg) return iv_pMasterInpMsg->getOutMsg(doNotCreate);
  if (!iv_pOutMsg && !doNotCreate)
    iv_pOutMsg = std::make_unique<OutMsg>(this, iv_pRequestPart, iv_pStructureDictionary, iv_pHeader,
                                          iv_fTranslateWords, iv_fTranslateChars);
  return iv_pOutMsg.get();
}

void InpMsg::addProcedure(Procedure *procedure) {
  auto range = iv_collOfProcedures.equal_range(procedure->getId());
  for (auto it = range.first; it != range.second;) {
    Procedure *old = it->second;
    it = iv_collOfProcedures.erase(it);
    // The procedure may already be entered itself; then it loses its old entry but is not deleted.
    // Others with its ID leave the dump list before they are deleted, as the list holds pointers
    // to them.
    if (old != procedure) {
      if (OutMsg *reply = getOutMsg(true)) reply->removeProcedureForDump(old);
      old->getProcedureFactory()->deleteProcedure(old);
    }
  }
  iv_collOfProcedures.emplace(procedure->getId(), procedure);
}

void InpMsg::removeProcedure(Procedure *procedure) {
  auto range = iv_collOfProcedures.equal_range(procedure->getId());
  // Several procedures can share an ID, so the pointer decides. The procedure is taken out but not
  // deleted.
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == procedure) {
      iv_collOfProcedures.erase(it);
      return;
    }
}

Procedure *InpMsg::locateProcedure(const char *id) const {
  auto it = iv_collOfProcedures.find(id ? id : "");
  return it == iv_collOfProcedures.end() ? nullptr : it->second;
}

void InpMsg::addSlaveInpMsg(std::unique_ptr<InpMsg> slave) {
  for (const auto &present : iv_collOfSlaveInpMsgs)
    if (present.get() == slave.get()) {
      // The list already owns this message, so the second owner has to let go or it would be
      // deleted twice.
      slave.release();
      return;
    }
  iv_collOfSlaveInpMsgs.push_back(std::move(slave));
}

void InpMsg::setRetCode(Word code, Word reasonCode, const std::string &text) {
  // For work item A1 the detail reads "A1: INSTRUCTIONS ARE MISSING".
  const std::string &id = iv_pMasterInpMsg ? iv_pMasterInpMsg->iv_strWorkItemId : iv_strWorkItemId;
  const std::string detail = id.empty() ? text : id + ": " + text;
  if (!iv_pContext) return;
  iv_pContext->trace("KARVE-DVECT-SETRETCODE: " + std::to_string(code) + ":" + std::to_string(reasonCode) + " -- " +
                     detail);
  iv_pContext->setRetCode(code, reasonCode);
  // The context knows the master, so a slave's row also lands in the master's reply.
  InpMsg *owner = iv_pContext->getInpMsg();
  if (!owner) return;
  OutMsg::Table *table = owner->getOutMsg()->locateOrAddRetCodeTable();
  table->addRow();
  table->setData(colRetCode, code);
  table->setData(colRetCodeReason, reasonCode);
  table->setData(colReasonText, detail.c_str());
}

void InpMsg::deleteProcedures() {
  for (auto &[id, procedure] : iv_collOfProcedures) {
    if (OutMsg *reply = getOutMsg(true)) reply->removeProcedureForDump(procedure);
    procedure->getProcedureFactory()->deleteProcedure(procedure);
  }
  iv_collOfProcedures.clear();
}

void InpMsg::reset() {
  iv_strWorkItemId.clear();
  iv_pWorkItemData = nullptr;
  iv_uWorkItemDataLength = 0;
  iv_pHeader = nullptr;
  iv_pContext = nullptr;
  iv_nLanguage = langNONE;
  iv_fTranslateWords = iv_fTranslateChars = false;
  // The reply is left alone, so the return code rows already written survive a reset.
  deleteProcedures();
  iv_pBranches.reset();
  iv_pDictionary.reset();
  iv_pIP = nullptr;
  iv_uNesting = 0;
}

}  // namespace ZelDataVector
