/*
 * Opens, completes and deletes configuration sources on the schedule owner, and reports misuse as
 * a return code on the context. The owner's update source links the instructions:
 * updateConfiguration needs it unset, completeConfiguration and setSchedule need it set. The query
 * instructions only check their reply table.
 */
#include "engine/config/ZelSchStructureInterpreter.h"

#include <string>

using ZelDataVector::rcInstructionError;
using ZelDataVector::rcWarning;

ZelConfig::Source *ZelSchStructure::ScheduleInterpreter::locateSource(Interpreter::Context &context, String id,
                                                                      bool add) {
  // A global procedure's operand is resolved to a handle by the context, another one to its text;
  // the owner has a lookup for both.
  if (context.isRunningGlobalProcedure()) {
    ZelImmStr::Handle *handle = context.getHandle(id);
    return add ? iv_owner.locateOrAddConfigSource(handle) : iv_owner.locateConfigSource(handle);
  }
  const char *text = context.getText(id);
  return add ? iv_owner.locateOrAddConfigSource(text) : iv_owner.locateConfigSource(text);
}

void ZelSchStructure::ScheduleInterpreter::updateConfiguration(Interpreter::Context &context, Word updateMode,
                                                               String configSourceId) {
  // Checked before the source is located, so a refused update adds no source to the owner.
  if (iv_owner.getUpdateConfigSource()) {
    context.setRetCode(rcInstructionError, ZelDataVector::rsnConfigurationUpdateModeIsStillSet);
    return;
  }
  // The source is added when the id is new, so an update may name a source for the first time.
  iv_owner.prepareConfigUpdate(locateSource(context, configSourceId, true),
                               static_cast<ZelConfig::UpdateMode>(updateMode), false);
}

void ZelSchStructure::ScheduleInterpreter::completeConfiguration(Interpreter::Context &context) {
  if (iv_owner.getUpdateConfigSource())
    iv_owner.completeConfigUpdate();
  else
    context.setRetCode(rcInstructionError, ZelDataVector::rsnConfigurationUpdateModeIsNotSet);
}

void ZelSchStructure::ScheduleInterpreter::deleteConfiguration(Interpreter::Context &context,
                                                               String configurationId) {
  // Looks up without adding, or deleting an unknown id would first create it; such an id ends in a
  // warning, not an error.
  ZelConfig::Source *source = locateSource(context, configurationId, false);
  if (!source) {
    context.setRetCode(rcWarning, ZelDataVector::rsnConfigurationSourceNotFound, context.getText(configurationId));
    return;
  }
  // An update still open on this source is completed first, so that the owner isn't left updating
  // a deleted source.
  if (source == iv_owner.getUpdateConfigSource()) iv_owner.completeConfigUpdate();
  source->getConfigSourceFactory()->deleteConfigSource(source);
}

// Schedules themselves are not kept: a schedule needs an open update, and what defines or
// destroys one changes nothing.
void ZelSchStructure::ScheduleInterpreter::setSchedule(Interpreter::Context &context, Word, String,
                                                       ZelPCode::ArrayOfIntervals) {
  if (!iv_owner.getUpdateConfigSource())
    context.setRetCode(rcInstructionError, ZelDataVector::rsnConfigurationUpdateModeIsNotSet);
}

void ZelSchStructure::ScheduleInterpreter::destroySchedule(Interpreter::Context &, String) {}

void ZelSchStructure::ScheduleInterpreter::destroyOverride(Interpreter::Context &, Word, String,
                                                           ZelPCode::ArrayOfDates) {}

void ZelSchStructure::ScheduleInterpreter::querySchedule(Interpreter::Context &context, Word tableId, String) {
  // The schedule id isn't looked up, so an unknown schedule raises no error here.
  checkQueryTable(context, tableId);
}

void ZelSchStructure::ScheduleInterpreter::queryOverride(Interpreter::Context &context, Word tableId, Word, String,
                                                         Word, Word) {
  checkQueryTable(context, tableId);
}

// The query tables of schedules and overrides get no rows; the table must be in the reply
// with the schedule scope.
void ZelSchStructure::ScheduleInterpreter::checkQueryTable(Interpreter::Context &context, Word tableId) {
  // A context without a reader has no reply either and is treated like a missing table.
  ZelDataVector::InpMsg *reader = context.getInpMsg();
  ZelDataVector::OutMsg::Table *table = reader ? reader->getOutMsg()->locateTable(tableId) : nullptr;
  // The scope is checked only on a table that was found, so at most one reason is set. Ids are
  // reported in decimal: table 0x10 reads "16".
  if (!table)
    context.setRetCode(rcInstructionError, ZelDataVector::rsnTableNotFound, std::to_string(tableId).c_str());
  else if (table->getScopeId() != cv_uScheduleTableScope)
    context.setRetCode(rcInstructionError, ZelDataVector::rsnInvalidTableScope,
                       std::to_string(table->getScopeId()).c_str());
}
