// The history instructions of the updater: the maps that turn a variable's numbers into
// history messages, and the records written into the work item's history.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/ZelVariableHistoryMap.h"

using namespace ZelDataVector;

void ZelUpdaterInterpreter::addVariableHistory(ZelPCode::Interpreter::Context &context, String variableId,
                                               ArrayOfVarHistoryMsgs historyMessages) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  // The map is requested before the loop, so an instruction without messages still asks for it.
  ZelVariable::HistoryMap *map = ZelStructure::current->createVariableHistoryMap(updater.intern(variableId).getHandle());
  for (Word i = 0; i < historyMessages.getCount(); ++i) {
    const VarHistoryMsg element = historyMessages[i];
    // The interned text is a temporary that lives until the end of this statement, so its handle
    // is valid during the call and addMessage must take what it needs there.
    map->addMessage(element.uNumber, updater.intern(element.strHistoryMsg).getHandle());
  }
}

void ZelUpdaterInterpreter::removeVariableHistory(ZelPCode::Interpreter::Context &context, String variableId,
                                                  ArrayOfUInts historyNumbers) {
  Context &updater = updaterContext(context);
  // The lookup can give null. The map is then not searched for, and the outcome is the same
  // warning as for a variable without a map.
  ZelImmStr::Handle *id = updater.lookupHandle(variableId);
  ZelVariable::HistoryMap *map = id != nullptr ? ZelStructure::current->locateVariableHistoryMap(id) : nullptr;
  if (map == nullptr) {
    updater.setRetCode(rcWarning, rsnVariableHistoryNotFound, updater.textOf(variableId));
    return;
  }
  // With messages 3 and 5 in the map and the numbers 3 and 9 given, 3 is removed, 9 is reported
  // after the variable's id, and the map stays because 5 is left. Had it held 3 alone, it would be
  // deleted below.
  for (Word i = 0; i < historyNumbers.getCount(); ++i)
    if (!map->removeMessage(historyNumbers[i]))
      updater.setRetCode(rcWarning, rsnVariableHistoryNotFound,
                         (std::string(updater.textOf(variableId)) + ": " + std::to_string(historyNumbers[i])).c_str());
  // No numbers ask for the whole map; a map left empty goes too.
  if (map->isEmpty() || historyNumbers.isEmpty()) map->getConfigObjectFactory()->deleteConfigObject(map);
}

void ZelUpdaterInterpreter::recordHistory(ZelPCode::Interpreter::Context &context, String historyMessage) {
  // The null stands in the place of the resource handle, so this record names no resource and no
  // selection is needed.
  ZelStructure::current->recordHistory(nullptr, updaterContext(context).intern(historyMessage).getHandle());
}

void ZelUpdaterInterpreter::recordResourceHistory(ZelPCode::Interpreter::Context &context,
                                                  String resourceHistoryMessage) {
  // Without this check an empty selection would pass unnoticed, since forEachSelected then visits
  // nothing.
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  // Interned once ahead of the walk; the local keeps the handle valid for all the visits.
  const ZelImmStr message = updater.intern(resourceHistoryMessage);
  updater.forEachSelected([&](ZelResource &resource) {
    ZelStructure::current->recordHistory(resource.getId().getHandle(), message.getHandle());
    return true;
  });
}

void ZelUpdaterInterpreter::recordVariableHistory(ZelPCode::Interpreter::Context &context, String variableId) {
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  const ZelImmStr variable = updater.intern(variableId);
  updater.forEachSelected([&](ZelResource &resource) {
    // The variable's id is the same for all, but each resource makes the record itself.
    resource.recordVariableHistory(variable.getHandle());
    return true;
  });
}

void ZelUpdaterInterpreter::recordWinningVoteHistory(ZelPCode::Interpreter::Context &context, String requestId) {
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  // The descriptor is built once, from a handle while a global procedure runs and from text
  // otherwise, and then serves each selected resource. It must therefore not depend on the
  // resource visited.
  const ZelAgent::Request::WinningVoteDescriptor descriptor = updater.isRunningGlobalProcedure()
      ? ZelAgent::Request::WinningVoteDescriptor(updater.getHandle(requestId))
      : ZelAgent::Request::WinningVoteDescriptor(updater.textOf(requestId));
  updater.forEachSelected([&](ZelResource &resource) {
    resource.recordWinningVoteHistory(descriptor);
    return true;
  });
}
