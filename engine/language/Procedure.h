#pragma once

#include <memory>
#include <string>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/Dictionary.h"
#include "engine/language/OutMsg.h"

namespace ZelDataVector {

class InpMsg;
class ReportContext;

// What a procedure is made from: its instruction sub-vector and its resolved dictionary.
// A global procedure owns copies of both, so that it outlives the vector it came with.
struct ProcedureImage {
  bool fGlobal = false;
  std::string strId;
  const unsigned char *pCode = nullptr;  // the instruction sub-vector, preprocessed
  Word uCodeLength = 0;
  std::shared_ptr<Dictionary> dictionary;
  std::unique_ptr<unsigned char[]> ownedCode;
};

// A procedure read from a data vector; its factory makes and frees it.
class Procedure {
 public:
  class Factory {
   public:
    virtual ~Factory() = default;
    virtual Procedure *newProcedure(InpMsg &reader, ProcedureImage image) = 0;
    virtual void deleteProcedure(Procedure *procedure) = 0;
  };

  virtual ~Procedure() = default;
  virtual const std::string &getId() const = 0;
  virtual Factory *getProcedureFactory() const = 0;
  // Lists the procedure into a dump table of a reply.
  virtual void queryDump(OutMsg::Table &table, ReportContext *context) = 0;
};

}  // namespace ZelDataVector
