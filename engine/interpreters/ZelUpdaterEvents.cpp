// The event and binding instructions of the updater: event definitions with their
// parameters, events generated for the selected resources, and the selected resources
// queued for the binder or unbound.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/interpreters/ZelUpdaterOperands.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;
using ZelUpdaterOperands::resolved;

namespace {

// The event of the family and type; reports rsnEventNotFound with `code` and the text
// "family:type" when there is none.
ZelStructure::Event *locateEvent(ZelUpdaterInterpreter::Context &updater, Word family, Word type, RetCode code) {
  ZelStructure::Event *event = ZelStructure::current->locateEvent(family, type);
  if (event == nullptr)
    updater.setRetCode(code, rsnEventNotFound, (std::to_string(family) + ":" + std::to_string(type)).c_str());
  return event;
}

}  // namespace

void ZelUpdaterInterpreter::defineEvent(ZelPCode::Interpreter::Context &context, Word eventFamilyId, Word eventType,
                                        ArrayOfEventDataDescrs eventData) {
  Context &updater = updaterContext(context);
  ZelStructure::Event *event = ZelStructure::current->createEvent(eventFamilyId, eventType);
  for (Word i = 0; i < eventData.getCount(); ++i) {
    const EventDataDescr element = eventData[i];
    resolved(updater, element.strQualifier, [&](auto qualifier) { event->addParam(element.uTypeId, qualifier); });
  }
}

void ZelUpdaterInterpreter::undefineEvent(ZelPCode::Interpreter::Context &context, Word eventFamilyId,
                                          Word eventType) {
  if (ZelStructure::Event *event = locateEvent(updaterContext(context), eventFamilyId, eventType, rcWarning))
    event->getConfigObjectFactory()->deleteConfigObject(event);
}

void ZelUpdaterInterpreter::generateEvent(ZelPCode::Interpreter::Context &context, Word eventFamily,
                                          Word eventType) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  ZelStructure::Event *event = locateEvent(updater, eventFamily, eventType, rcInstructionError);
  if (event == nullptr) return;
  updater.forEachSelected([&](ZelResource &resource) {
    resource.generateEvent(event);
    return true;
  });
}

// The request id has no meaning for the engine; the instruction only checks the selection.
void ZelUpdaterInterpreter::generateRequestEvent(ZelPCode::Interpreter::Context &context, String) {
  checkResourcesSelected(context, rcWarning);
}

void ZelUpdaterInterpreter::bind(ZelPCode::Interpreter::Context &context) {
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  updaterContext(context).forEachSelected([](ZelResource &resource) {
    ZelStructure::current->addForBinding(&resource);
    return true;
  });
}

void ZelUpdaterInterpreter::unbind(ZelPCode::Interpreter::Context &context) {
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  updaterContext(context).forEachSelected([](ZelResource &resource) {
    resource.unbind();
    return true;
  });
}
