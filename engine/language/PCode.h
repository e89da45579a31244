#pragma once

namespace ZelPCode {

class Executive;
class Preprocessor;
class Dumper;

// The process's p-code machine, made when the engine starts and destroyed when it ends.
extern Executive *cv_pExecutive;
extern Preprocessor *cv_pPreprocessor;
extern Dumper *cv_pDumper;

// The executive must exist before the preprocessor, which checks opcodes against it. The
// preprocessor becomes the data-vector reader's instruction set, and the procedure factory
// of this machine the reader's factory of local procedures.
void setupExecutive();
void setupPreprocessor();
void setupDumper();
void cleanupPreprocessor();
void cleanupExecutive();
void cleanupDumper();

}  // namespace ZelPCode
