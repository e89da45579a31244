/*
 * Carries out administration instructions: reading and applying the configuration, and controlling
 * the diagnostic recording. Text arguments are resolved through the instruction's context, and the
 * work goes to the configuration manager or to the administration structure. Problems with the
 * recording come back as return and reason codes in the context. The handlers that do work
 * dereference ZelAdmStructure::current, so it must exist before they run.
 */
#include "engine/config/ZelAdmStructureInterpreter.h"

#include <string>

#include "engine/config/ZelDiagInfoDestination.h"
#include "engine/foundation/ZelNotification.h"

using ZelDataVector::rcInstructionError;
using ZelDataVector::rcWarning;

namespace {
constexpr long cv_lNotifySnapshotRecorded = 1101;
}  // namespace

// Opens the destination in both modes. With `recording` set, the open file passes to the
// administration structure, which closes it later; otherwise it is closed at once and only a
// notification is sent. A failed open leaves the recording state untouched.
void ZelAdmStructure::AdminInterpreter::Context::recordDiagInfoSnapshot(const char *fileName, bool recording) {
  ZelDiagInfoDestination destination(fileName);
  std::FILE *file = destination.open();
  if (!file) {
    // A null name is replaced by an empty text because std::string cannot be built from a null
    // pointer.
    const std::string text = std::string(fileName ? fileName : "") + ": OPEN ERROR " +
                             std::to_string(destination.getErrorNumber()) + ": " + destination.getErrorText();
    setRetCode(rcInstructionError, ZelDataVector::rsnDiagInfoRecordingFailure, text.c_str());
    return;
  }
  if (recording) {
    // The structure copies the path into its own string, so the local destination may go out of
    // scope.
    ZelAdmStructure::current->enableDiagInfoRecording(destination.getPath().c_str(), file);
  } else {
    std::fclose(file);
    ZelNotification(cv_lNotifySnapshotRecorded, destination.getPath().c_str()).send();
  }
}

// The manager takes the id before the location, the reverse of the parameters here. Recovery looks
// only at the low eight bits of readActionArgs for the force option. Any other action does
// nothing.
void ZelAdmStructure::AdminInterpreter::readConfiguration(Interpreter::Context &context, String configLocation,
                                                          String configId, Word readAction, Word readActionArgs) {
  ZelConfigManager *manager = ZelAdmStructure::current->getConfigManager();
  if (readAction == raInitial || readAction == raRefresh)
    manager->readConfig(context, context.getText(configId), context.getText(configLocation));
  else if (readAction == raRecover)
    manager->recoverConfig(context, (readActionArgs & 0xFF) == cv_uForceOption);
}

// Every value other than aaUpdate cancels the pending update, including values not known here.
void ZelAdmStructure::AdminInterpreter::applyConfiguration(Interpreter::Context &context, Word applyAction) {
  ZelConfigManager *manager = ZelAdmStructure::current->getConfigManager();
  if (applyAction == aaUpdate)
    manager->updateConfig(context);
  else
    manager->cancelConfigUpdate(&context);
}

// Processing and its queues are always on: these are accepted and change nothing.
void ZelAdmStructure::AdminInterpreter::reset(Interpreter::Context &) {}
void ZelAdmStructure::AdminInterpreter::startProcessing(Interpreter::Context &) {}
void ZelAdmStructure::AdminInterpreter::stopProcessing(Interpreter::Context &) {}

void ZelAdmStructure::AdminInterpreter::recordDiagInfoSnapshot(Interpreter::Context &context, String destination) {
  own(context).recordDiagInfoSnapshot(context.getText(destination), false);
}

// Checked before opening, so a refused start neither touches the new destination nor replaces the
// file in use.
void ZelAdmStructure::AdminInterpreter::startDiagInfoRecording(Interpreter::Context &context, String destination) {
  if (ZelAdmStructure::current->isRecordingDiagInfo())
    context.setRetCode(rcInstructionError, ZelDataVector::rsnAlreadyInDiagInfoRecordingMode);
  else
    own(context).recordDiagInfoSnapshot(context.getText(destination), true);
}

// Goes through disableDiagInfoRecording so that the end record is written before the file closes.
// Stopping when nothing runs is only a warning, whereas starting twice is an error.
void ZelAdmStructure::AdminInterpreter::stopDiagInfoRecording(Interpreter::Context &context) {
  if (ZelAdmStructure::current->isRecordingDiagInfo())
    ZelAdmStructure::current->disableDiagInfoRecording();
  else
    context.setRetCode(rcWarning, ZelDataVector::rsnNotInDiagInfoRecordingMode);
}

void ZelAdmStructure::AdminInterpreter::enableQueueProcessing(Interpreter::Context &, Word) {}
void ZelAdmStructure::AdminInterpreter::disableQueueProcessing(Interpreter::Context &, Word) {}
