// The order and agent instructions of the updater: an order of a role sent to the selected
// resources, and the selected agent proxies disconnected.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/interpreters/ZelUpdaterOperands.h"
#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelAgentRole.h"

using namespace ZelDataVector;
using ZelUpdaterOperands::idOf;
using ZelUpdaterOperands::onResource;
using ZelUpdaterOperands::resolved;

// Finds the role and then the order inside it once, before the walk, because they are the same for
// every selected resource. If either is missing, the instruction ends with an error and no
// resource has received anything.
void ZelUpdaterInterpreter::sendOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  // The role's name is copied only for a report.
  auto role = [&] { return std::string(updater.textOf(roleId)); };
  ZelAgent::Role *found = updater.locateRole(roleId);
  if (found == nullptr) {
    updater.setRetCode(rcInstructionError, rsnRoleNotFound, role().c_str());
    return;
  }
  ZelAgent::Order *order = found->locateOrder(orderId);
  if (order == nullptr) {
    // For role "Server" and order 5 the report names "Server(5)".
    updater.setRetCode(rcInstructionError, rsnOrderNotFound, (role() + "(" + std::to_string(orderId) + ")").c_str());
    return;
  }
  updater.forEachSelected([&](ZelResource &resource) {
    // An unsupported order concerns this resource only, so the walk goes on. isReported is asked
    // first so that the text is not built for nothing; for resource "DB1", role "Server" and order
    // 5 it reads "DB1( Server: 5 )".
    if (resource.isOrderSupported(order) != 0)
      resource.sendOrder(order);
    else if (updater.isReported(rcWarning, rsnOrderIsNotSupported))
      updater.setRetCode(rcWarning, rsnOrderIsNotSupported,
                         onResource(resource, role() + ": " + std::to_string(orderId)).c_str());
    return true;
  });
}

void ZelUpdaterInterpreter::disconnectAgent(ZelPCode::Interpreter::Context &context, Word disconnectReasonCode,
                                            String reason) {
  Context &updater = updaterContext(context);
  unsigned agents = 0;
  updater.forEachSelected([&](ZelResource &resource) {
    ZelAgent *agent = Context::agentOf(&resource);
    // A resource that is not an agent is skipped without a report.
    if (agent == nullptr) return true;
    ++agents;
    if (ZelAgentProxy *proxy = agent->castToProxy())
      resolved(updater, reason, [&](auto text) { proxy->setDisconnectState(disconnectReasonCode, text, 0); });
    else
      updater.setRetCode(rcInstructionError, rsnInternalAgentSelected, idOf(resource).c_str());
    return true;
  });
  // Internal agents were counted too, so a selection of them alone gives their errors but not this
  // warning.
  if (agents == 0) updater.setRetCode(rcWarning, rsnNoAgentsSelected);
}
