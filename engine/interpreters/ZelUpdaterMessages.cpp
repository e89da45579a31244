// The message instructions of the updater: message definitions with their classes, and
// messages sent through the globals resource or from the selected resources.
#include <vector>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/interpreters/ZelUpdaterOperands.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;
using ZelUpdaterOperands::resolved;

namespace {

ZelResourceMessage *locateMessage(const ZelUpdaterInterpreter::Context &updater, String messageId) {
  return resolved(updater, messageId, [](auto id) { return ZelStructure::current->locateMessage(id); });
}

// Sends the message of the id with the parameters' texts (a null parameter stays null).
// Unless `fromSelected`, the globals resource sends it with no sender; otherwise each
// selected resource sends it as its sender, and the globals resource, when it is not that
// resource, receives a copy of each.
void sendMessage(ZelUpdaterInterpreter::Context &updater, String messageId, ArrayOfStrings parameters,
                 bool fromSelected) {
  ZelResourceMessage *message = locateMessage(updater, messageId);
  if (message == nullptr) {
    updater.setRetCode(rcInstructionError, rsnMessageNotFound, updater.textOf(messageId));
    return;
  }
  std::vector<const char *> texts;
  for (Word i = 0; i < parameters.getCount(); ++i) texts.push_back(updater.getText(parameters[i]));
  ZelResource *globals = ZelStructure::current->locateResource(ZelLogic::Resource::ZelGlobals::cv_hId);
  if (!fromSelected) {
    if (globals != nullptr) globals->sendMessage(message, nullptr, &texts);
    return;
  }
  updater.forEachSelected([&](ZelResource &resource) {
    ZelImmStr::Handle *sender = resource.getId().getHandle();
    resource.sendMessage(message, sender, &texts);
    if (globals != nullptr && globals != &resource) globals->sendMessage(message, sender, &texts);
    return true;
  });
}

}  // namespace

void ZelUpdaterInterpreter::addMessage(ZelPCode::Interpreter::Context &context, String messageId, String messageText,
                                       ArrayOfStrings messageClass) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelResourceMessage *message =
      updater.isRunningGlobalProcedure()
          ? ZelStructure::current->createMessage(updater.getHandle(messageId), updater.getHandle(messageText))
          : ZelStructure::current->createMessage(updater.getText(messageId), updater.getText(messageText));
  if (messageClass.isEmpty()) {
    updater.setRetCode(rcWarning, rsnNoMessageClassesDefined, updater.textOf(messageId));
    return;
  }
  for (Word i = 0; i < messageClass.getCount(); ++i)
    resolved(updater, messageClass[i], [&](auto id) { message->addClass(id); });
}

void ZelUpdaterInterpreter::removeMessage(ZelPCode::Interpreter::Context &context, ArrayOfStrings messageId) {
  Context &updater = updaterContext(context);
  for (Word i = 0; i < messageId.getCount(); ++i) {
    ZelResourceMessage *message = locateMessage(updater, messageId[i]);
    if (message == nullptr)
      updater.setRetCode(rcWarning, rsnMessageNotFound, updater.textOf(messageId[i]));
    else
      message->getConfigObjectFactory()->deleteConfigObject(message);
  }
}

// The array has no meaning for the engine; the instruction only needs an open update.
void ZelUpdaterInterpreter::loadMessage(ZelPCode::Interpreter::Context &context, ArrayOfUInts) {
  checkConfigUpdate(context);
}

void ZelUpdaterInterpreter::sendMessage(ZelPCode::Interpreter::Context &context, String messageId,
                                        ArrayOfStrings messageParam) {
  ::sendMessage(updaterContext(context), messageId, messageParam, false);
}

void ZelUpdaterInterpreter::sendResourceMessage(ZelPCode::Interpreter::Context &context, String messageId,
                                                ArrayOfStrings messageParam) {
  if (checkResourcesSelected(context, rcWarning)) ::sendMessage(updaterContext(context), messageId, messageParam, true);
}
