/*
 * Gives a reason's external code and text: the run bounds' own, the engine's from its table,
 * otherwise 0 and no text.
 */
#include "engine/language/RunBounds.h"

namespace ZelPCode {

ZelDataVector::RetCodeReasonInfo reasonInfo(ZelDataVector::RetCodeReason reason) {
  if (reason == rsnStepLimitExceeded) return {4600, "Procedure step limit exceeded"};
  if (reason == rsnProcedureNestingTooDeep) return {4604, "Procedures nested too deeply"};
  if (reason < ZelDataVector::rsn_TOTAL_) return ZelDataVector::cv_retCodeReason[reason];
  return {0, ""};
}

}  // namespace ZelPCode
