/*
 * Turns procedure images delivered by the reader into procedure objects, and can detach one from
 * its input vector so that it lives on. The owner pointer carries the state: it is set while the
 * procedure is local and null once it is global, and the destructor, setGlobal() and the dump all
 * decide by it. Going global rebuilds the dictionary as a private sub-vector, interns its texts,
 * copies the code and only then leaves the reader.
 */
#include "engine/language/PCodeProcedure.h"

#include <cstring>
#include <vector>

#include "engine/language/InterpreterContext.h"
#include "engine/language/Translate.h"

namespace ZelPCode {
namespace {

using ZelDataVector::storeWord;

// A dictionary sub-vector holding the texts of `dictionary` under the same entry indexes.
std::vector<unsigned char> dictionarySubVector(const ZelDataVector::Dictionary &dictionary) {
  // The count includes index 0, which the loop skips, so slot 0 stays all zeros. Each slot takes 8
  // bytes: the text's offset in the pool, then its length.
  const Word count = dictionary.getCount();
  // The pool starts with one zero byte, so no text gets offset 0. With the texts "AB" and "C" the
  // offsets are 1 and 4, and the pool ends at 6 bytes, each text being followed by a zero.
  std::vector<unsigned char> pool(1, 0);
  std::vector<unsigned char> sub(ZelDataVector::cv_dictionaryEntriesOffset + std::size_t{count} * 8, 0);
  for (Word index = 1; index < count; ++index) {
    const ZelDataVector::Dictionary::Entry &entry = dictionary.getEntry(index);
    unsigned char *slot = sub.data() + ZelDataVector::cv_dictionaryEntriesOffset + std::size_t{index} * 8;
    storeWord(slot, static_cast<Word>(pool.size()));
    storeWord(slot + 4, entry.uTextLength);
    pool.insert(pool.end(), entry.szText, entry.szText + entry.uTextLength);
    pool.push_back(0);
  }
  sub.insert(sub.end(), pool.begin(), pool.end());
  // Pads with zeros to a multiple of 4: 45 bytes become 48, and 48 stay 48. The length word is
  // stored afterwards because it counts the padding.
  sub.resize((sub.size() + 3) & ~std::size_t{3}, 0);
  storeWord(sub.data(), static_cast<Word>(sub.size()));
  storeWord(sub.data() + 4, ZelDataVector::svDictionary);
  storeWord(sub.data() + 8, count);
  return sub;
}

}  // namespace

Procedure::Factory Procedure::cv_factory;

ZelDataVector::Procedure *Procedure::Factory::newProcedure(ZelDataVector::InpMsg &reader,
                                                           ZelDataVector::ProcedureImage image) {
  // A null owner is what isGlobal() tests, so a global image must not be given its reader here.
  ZelDataVector::InpMsg *owner = image.fGlobal ? nullptr : &reader;
  return new Procedure(owner, std::move(image));
}

void Procedure::Factory::deleteProcedure(ZelDataVector::Procedure *procedure) { delete procedure; }

Procedure::Procedure(ZelDataVector::InpMsg *owner, ZelDataVector::ProcedureImage image)
    : iv_pInpMsg(owner), iv_image(std::move(image)) {}

// A local procedure is deleted by its input vector, which has already let it go.
Procedure::~Procedure() {
  // The image is still intact in the destructor body, so the dictionary can return its uses before
  // the shared pointer lets go of it.
  if (isGlobal() && iv_image.dictionary) ZelDataVector::cleanupGlobalDictionary(*iv_image.dictionary);
}

void Procedure::setGlobal(ZelImmStr::Dictionary &dictionary) {
  // A second call must stop here: the texts would be interned twice, and the owner pointer used
  // below is already null.
  if (isGlobal()) return;
  const std::vector<unsigned char> sub = dictionarySubVector(*iv_image.dictionary);
  auto copy = std::make_shared<ZelDataVector::Dictionary>(sub.data(), static_cast<Word>(sub.size()), true);
  // Interning works on the copy before the image is changed, so an exception here leaves the
  // procedure local with its old dictionary.
  copy->internTexts(dictionary);
  iv_image.dictionary = std::move(copy);
  iv_image.ownedCode = std::make_unique<unsigned char[]>(iv_image.uCodeLength);
  // pCode still points at the old code here, so the bytes are copied before the pointer is moved
  // to the owned buffer.
  std::memcpy(iv_image.ownedCode.get(), iv_image.pCode, iv_image.uCodeLength);
  iv_image.pCode = iv_image.ownedCode.get();
  iv_image.fGlobal = true;
  // The reader gives up the procedure while the owner pointer is still set. Clearing the pointer
  // then makes isGlobal() true, and the reader no longer deletes the object.
  iv_pInpMsg->removeProcedure(this);
  iv_pInpMsg = nullptr;
}

void Procedure::queryDump(ZelDataVector::OutMsg::Table &table, ZelDataVector::ReportContext *context) {
  // The cast gives null for no context and for one that is not a p-code context; the overload then
  // makes its own.
  queryDump(table, dynamic_cast<Interpreter::Context *>(context), nullptr);
}

void Procedure::queryDump(ZelDataVector::OutMsg::Table &table, Interpreter::Context *context, const char *sourceId) {
  table.addRow();
  table.setData(ZelDataVector::colProcedureId, getId().c_str());
  // An explicit source id wins. Otherwise the owner's work item id is shown only if the context
  // reads a different vector or there is no context, so a procedure dumped by its own reader gets
  // no source column, and neither does a global one.
  if (sourceId)
    table.setData(ZelDataVector::colConfigSourceId, sourceId);
  else if (iv_pInpMsg && (!context || context->getInpMsg() != iv_pInpMsg))
    table.setData(ZelDataVector::colConfigSourceId, iv_pInpMsg->getWorkItemId().c_str());
  if (context) {
    context->dumpProcedure(table, *this);
    return;
  }
  // Both objects live until the listing is done, and the context, declared second, is destroyed
  // before the interpreter it points to.
  Interpreter interpreter;
  Interpreter::Context fresh(&interpreter);
  fresh.dumpProcedure(table, *this);
}

}  // namespace ZelPCode
