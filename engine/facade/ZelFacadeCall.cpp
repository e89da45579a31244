/*
 * Builds a vector with a single procedure around the collected operands, reads it back and runs it
 * on the facade's context; a vector that fails preprocessing is not run.
 */
#include "engine/facade/ZelFacadeCall.h"

#include "engine/language/InpMsg.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"

namespace {
constexpr const char *cv_szProcedureId = "FACADE";
}

void ZelFacadeCall::run(Word opcode) {
  iv_builder.addDictionary();
  iv_builder.addProcedure(cv_szProcedureId, {{opcode, iv_operands}});
  std::vector<unsigned char> vector = iv_builder.build();
  ZelDataVector::InpMsg reader(&iv_requestPart, &ZelStructure::current->dictionary(),
                               ZelGlobalProcedure::Factory::cv_pProcedureFactory);
  reader.setListing(nullptr);
  // The reader is a local object, so the context gets its earlier input message back before this
  // method returns and the reader goes.
  ZelDataVector::InpMsg *previous = iv_context.getInpMsg();
  iv_context.setInpMsg(&reader);
  if (reader.preprocess(&iv_context, vector.data(), vector.size(), cv_szProcedureId))
    if (auto *procedure = dynamic_cast<ZelPCode::Procedure *>(reader.locateProcedure(cv_szProcedureId)))
      iv_context.runMainProcedure(*procedure);
  iv_context.setInpMsg(previous);
  iv_context.setRunningLocalProcedure();
}
