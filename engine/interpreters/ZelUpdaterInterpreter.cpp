/*
 * Carries out the instructions for global procedures, configuration updates and the cluster name,
 * and holds the checks that other updater instructions make first. The work is done on
 * ZelStructure::current, and failures are reported as return codes on the context. An update has
 * an order: updateConfiguration opens it for a source, instructions such as addGlobalProcedure
 * need it open, and completeConfiguration or deleting that source ends it.
 */
#include "engine/interpreters/ZelUpdaterInterpreter.h"

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"

// The rules shared by the updater's operations, and the procedure control and
// configuration instructions.

using namespace ZelDataVector;

bool ZelUpdaterInterpreter::checkConfigUpdate(ZelPCode::Interpreter::Context &context) {
  // The update source itself is the sign that an update is open; there is no separate flag.
  if (ZelStructure::current->getUpdateConfigSource() != nullptr) return true;
  context.setRetCode(rcInstructionError, rsnConfigurationUpdateModeIsNotSet);
  return false;
}

// The caller chooses how grave an empty selection is and must return when this gives false.
bool ZelUpdaterInterpreter::checkAgentsSelected(ZelPCode::Interpreter::Context &context, RetCode code) {
  if (!updaterContext(context).isAgentSelectionEmpty()) return true;
  context.setRetCode(code, rsnNoAgentsSelected);
  return false;
}

void ZelUpdaterInterpreter::footprint(ZelPCode::Interpreter::Context &context, const char *text) {
  // The context keeps its own copy, while the structure is handed the caller's text.
  updaterContext(context).setFootprintCopy(text);
  ZelStructure::current->setHistoryFootprint(text);
}

void ZelUpdaterInterpreter::addGlobalProcedure(ZelPCode::Interpreter::Context &context, String procedureId,
                                               Word evaluationrank) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  const char *id = updater.textOf(procedureId);
  InpMsg *reader = updater.getInpMsg();
  // No input vector, an unknown id and a procedure that is not global all end as null, and so in
  // the same error.
  auto *procedure = reader != nullptr ? dynamic_cast<ZelGlobalProcedure *>(reader->locateProcedure(id)) : nullptr;
  if (procedure == nullptr) {
    updater.setRetCode(rcInstructionError, rsnProcedureNotFound, id);
    return;
  }
  // The reader gives the procedure up only after the structure has accepted it. On a refusal it
  // stays with the reader, so it has one owner at every exit.
  if (ZelStructure::current->addProcedure(procedure, evaluationrank) == 0) {
    updater.setRetCode(rcInstructionError, rsnProcedureCouldNotBeAdded, id);
    return;
  }
  // The structure owns the procedure now; the reader would delete it with its own.
  reader->removeProcedure(procedure);
}

void ZelUpdaterInterpreter::removeGlobalProcedure(ZelPCode::Interpreter::Context &context,
                                                  ArrayOfStrings procedureId) {
  Context &updater = updaterContext(context);
  for (Word i = 0; i < procedureId.getCount(); ++i) {
    // The ids are handled one by one: a missing procedure is a warning and the rest are still
    // removed. The lookup goes by handle while a global procedure runs and by text otherwise.
    ZelGlobalProcedure *procedure = updater.isRunningGlobalProcedure()
                                        ? ZelStructure::current->locateProcedure(updater.getHandle(procedureId[i]))
                                        : ZelStructure::current->locateProcedure(updater.textOf(procedureId[i]));
    if (procedure == nullptr)
      updater.setRetCode(rcWarning, rsnProcedureNotFound, updater.textOf(procedureId[i]));
    else
      procedure->getConfigObjectFactory()->deleteConfigObject(procedure);
  }
}

void ZelUpdaterInterpreter::evaluate(ZelPCode::Interpreter::Context &context) {
  // The evaluation gets this same context, so the actions it runs count against the bounds of the
  // current run.
  ZelStructure::current->evaluate(&updaterContext(context), 0);
}

void ZelUpdaterInterpreter::updateConfiguration(ZelPCode::Interpreter::Context &context, Word updateMode,
                                                String configSourceId) {
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  // One update at a time. The test comes before the source is located or added, so a refused
  // instruction creates no source and leaves the open update as it is.
  if (structure.getUpdateConfigSource() != nullptr) {
    updater.setRetCode(rcInstructionError, rsnConfigurationUpdateModeIsStillSet);
    return;
  }
  ZelConfig::Source *source = updater.isRunningGlobalProcedure()
                                  ? structure.locateOrAddConfigSource(updater.getHandle(configSourceId))
                                  : structure.locateOrAddConfigSource(updater.textOf(configSourceId));
  structure.prepareConfigUpdate(source, static_cast<ZelConfig::UpdateMode>(updateMode), false);
}

void ZelUpdaterInterpreter::completeConfiguration(ZelPCode::Interpreter::Context &context) {
  // With no update open, the check reports the error and nothing is completed.
  if (checkConfigUpdate(context)) ZelStructure::current->completeConfigUpdate();
}

void ZelUpdaterInterpreter::deleteConfiguration(ZelPCode::Interpreter::Context &context, String configurationId) {
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  // Only looks the source up, where updateConfiguration would add it, so an unknown id is a
  // warning and creates nothing.
  ZelConfig::Source *source = updater.isRunningGlobalProcedure()
                                  ? structure.locateConfigSource(updater.getHandle(configurationId))
                                  : structure.locateConfigSource(updater.textOf(configurationId));
  if (source == nullptr) {
    updater.setRetCode(rcWarning, rsnConfigurationSourceNotFound, updater.textOf(configurationId));
    return;
  }
  // An update open for this source is completed first, or the structure would still refer to the
  // source after its deletion. An update of another source goes on.
  if (structure.getUpdateConfigSource() == source) structure.completeConfigUpdate();
  source->getConfigSourceFactory()->deleteConfigSource(source);
}

void ZelUpdaterInterpreter::setClusterName(ZelPCode::Interpreter::Context &context, String clusterName) {
  Context &updater = updaterContext(context);
  if (updater.isRunningGlobalProcedure())
    ZelStructure::current->setClusterName(updater.getHandle(clusterName));
  else
    ZelStructure::current->setClusterName(updater.textOf(clusterName));
}

// Neither argument is used: the structure adjusts its local time references without being told the
// size of the shift.
void ZelUpdaterInterpreter::dstSwitched(ZelPCode::Interpreter::Context &, std::int32_t) {
  ZelStructure::current->adjustLocalTimeRefs();
}
