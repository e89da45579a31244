/*
 * Creates and destroys the three process-wide machine objects and connects the preprocessor and
 * the procedure factory to the data-vector reader. A setup call keeps an object that already
 * exists, and a cleanup call resets its pointer to null, so either can be repeated and a later
 * setup builds afresh.
 */
#include "engine/language/PCode.h"

#include <stdexcept>

#include "engine/language/Dumper.h"
#include "engine/language/Executive.h"
#include "engine/language/InpMsg.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/Preprocessor.h"

namespace ZelPCode {

Executive *cv_pExecutive = nullptr;
Preprocessor *cv_pPreprocessor = nullptr;
Dumper *cv_pDumper = nullptr;

void setupExecutive() {
  if (!cv_pExecutive) cv_pExecutive = new Executive;
}

void setupPreprocessor() {
  // Thrown before anything is registered, so a failed call leaves the reader's settings as they
  // were.
  if (!cv_pExecutive) throw std::logic_error("the executive must be set up before the preprocessor");
  if (!cv_pPreprocessor) cv_pPreprocessor = new Preprocessor(*cv_pExecutive);
  ZelDataVector::InpMsg::setInstructionSet(cv_pPreprocessor);
  ZelDataVector::InpMsg::setLocalProcedureFactory(&Procedure::cv_factory);
}

void setupDumper() {
  if (!cv_pDumper) cv_pDumper = new Dumper;
}

void cleanupPreprocessor() {
  // The reader is detached before the delete, so it does not keep a pointer to a destroyed
  // instruction set.
  ZelDataVector::InpMsg::setInstructionSet(nullptr);
  ZelDataVector::InpMsg::setLocalProcedureFactory(nullptr);
  delete cv_pPreprocessor;
  cv_pPreprocessor = nullptr;
}

void cleanupExecutive() {
  // The preprocessor holds a reference to this object, so cleanupPreprocessor() has to run first.
  delete cv_pExecutive;
  cv_pExecutive = nullptr;
}

void cleanupDumper() {
  delete cv_pDumper;
  cv_pDumper = nullptr;
}

}  // namespace ZelPCode
