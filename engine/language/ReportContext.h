#pragma once

#include <string>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/RetCodeReason.h"

namespace ZelDataVector {

class InpMsg;

// What the data-vector reader and writer need of the run-time context they report into.
// The p-code run-time context implements it.
class ReportContext {
 public:
  virtual ~ReportContext() = default;

  virtual void recordStartTime() = 0;
  // The reader whose procedures run on this context; it owns the reply.
  virtual InpMsg *getInpMsg() const = 0;
  virtual void setInpMsg(InpMsg *reader) = 0;
  virtual unsigned getNumberOfReportedProblems() const = 0;

  // Combines a code and an external reason code into the context: a higher code replaces
  // both, an equal code keeps the higher reason, a lower code changes nothing.
  virtual void setRetCode(Word code, Word reasonCode) = 0;
  // Reports a problem found while reading or writing: a reply row, a trace line, the
  // combined code. `text` is the detail, `id` the procedure id; each may be none.
  virtual void setRetCode(RetCode code, RetCodeReason reason, const char *text, const char *id,
                          unsigned instructionNumber) = 0;

  // Writes one line to the engine's trace.
  virtual void trace(const std::string &line) = 0;
};

}  // namespace ZelDataVector
