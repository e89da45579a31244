#pragma once

#include <memory>
#include <string>

#include "engine/foundation/ZelImmStr.h"
#include "engine/language/Dictionary.h"
#include "engine/language/InpMsg.h"
#include "engine/language/Interpreter.h"
#include "engine/language/Procedure.h"

namespace ZelPCode {

// A procedure of the engine: the id, code and dictionary of one procedure of an input data
// vector, local to that vector or global (kept beyond it, with its texts interned in the
// structure dictionary).
class Procedure : public ZelDataVector::Procedure {
 public:
  // Makes and frees procedures for the reader, local and global alike.
  class Factory : public ZelDataVector::Procedure::Factory {
   public:
    ZelDataVector::Procedure *newProcedure(ZelDataVector::InpMsg &reader, ZelDataVector::ProcedureImage image) override;
    void deleteProcedure(ZelDataVector::Procedure *procedure) override;
  };

  static Factory cv_factory;

  // A local procedure belongs to `owner`, which deletes it; a global one (image.fGlobal) to
  // nobody, and it gives back the uses its texts hold in the structure dictionary.
  Procedure(ZelDataVector::InpMsg *owner, ZelDataVector::ProcedureImage image);
  ~Procedure() override;

  const std::string &getId() const override { return iv_image.strId; }
  Factory *getProcedureFactory() const override { return &cv_factory; }

  bool isGlobal() const { return iv_pInpMsg == nullptr; }
  ZelDataVector::InpMsg *getInpMsg() const { return iv_pInpMsg; }
  // The instruction sub-vector: its length, type and id word, then the instructions.
  const unsigned char *getCode() const { return iv_image.pCode; }
  Word getCodeLength() const { return iv_image.uCodeLength; }
  const ZelDataVector::Dictionary &getDictionary() const { return *iv_image.dictionary; }

  // Makes a local procedure global: it leaves its input vector, takes copies of its code and
  // dictionary, and interns its texts in `dictionary`.
  void setGlobal(ZelImmStr::Dictionary &dictionary);

  // Adds a row for the procedure to a dump table and lists the procedure into it, on
  // `context` or, when it is none, on a context made for the purpose.
  void queryDump(ZelDataVector::OutMsg::Table &table, ZelDataVector::ReportContext *context) override;
  void queryDump(ZelDataVector::OutMsg::Table &table, Interpreter::Context *context, const char *sourceId);

 private:
  ZelDataVector::InpMsg *iv_pInpMsg;
  ZelDataVector::ProcedureImage iv_image;
};

}  // namespace ZelPCode
