#pragma once

#include "engine/language/DataVectorFormat.h"
#include "engine/language/RetCodeReason.h"

// Bounds on running p-code, so that a looping or endlessly recursing program cannot hold the
// engine: each has a reason of its own, with an external code beyond the engine's 4100 to
// 4520.
namespace ZelPCode {

// Instructions that one procedure run may execute, the procedures it runs in turn included.
// A sane program executes a few thousand per run; the bound is reached after a fraction of a
// second of looping. Reaching it ends the run and every procedure in it, reported as
// rcWorkItemError with rsnStepLimitExceeded.
inline constexpr ZelDataVector::Word cv_uDefaultStepLimit = 10'000'000;

// Procedures that may run inside one another on one context. A procedure that would run
// deeper is not run; the instruction that asked for it reports rcInstructionError with
// rsnProcedureNestingTooDeep, and its procedure goes on.
inline constexpr unsigned cv_uMaxProcedureNesting = 32;

inline constexpr auto rsnStepLimitExceeded = static_cast<ZelDataVector::RetCodeReason>(ZelDataVector::rsn_TOTAL_ + 1);
inline constexpr auto rsnProcedureNestingTooDeep =
    static_cast<ZelDataVector::RetCodeReason>(ZelDataVector::rsn_TOTAL_ + 2);

// The external code and text of a reason, those of the run bounds included.
ZelDataVector::RetCodeReasonInfo reasonInfo(ZelDataVector::RetCodeReason reason);

}  // namespace ZelPCode
