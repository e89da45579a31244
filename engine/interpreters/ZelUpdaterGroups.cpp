// The group instructions of the updater: members and policies of the selected groups.
#include <string>

#include "engine/groups/ZelResourceGroup.h"
#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;

namespace {

// Returns a copy, so its c_str() is good until the end of the statement that calls this.
std::string idOf(const ZelResource &resource) { return resource.getId().getText().c_str(); }

// Calls the work with each selected agent's group; an agent that is no group is an error
// that ends the instruction, and so does false from the work.
template <class Work>
void forEachSelectedGroup(ZelUpdaterInterpreter::Context &updater, Work work) {
  // The cursor walks the selection itself, not a copy, so the work must not change the agent
  // selection.
  ZelQueryInterpreter::Context::AgentSet::Cursor agents(updater.getAgentSelection());
  for (agents.setToFirst(); agents.isValid(); agents.setToNext()) {
    ZelResource *resource = agents.element()->castToResource();
    ZelResourceGroup *group = resource != nullptr ? ZelResourceGroup::fromResource(resource) : nullptr;
    // Groups visited earlier keep their changes. With group A, a plain agent and group B selected,
    // A is worked on, the agent is reported and B is not reached.
    if (group == nullptr) {
      updater.setRetCode(rcInstructionError, rsnNonGroupAgentSelected, resource != nullptr ? idOf(*resource).c_str() : "");
      return;
    }
    if (!work(*group)) return;
  }
}

// The member of the id, reported as not found when there is none.
ZelResource *locateMember(ZelUpdaterInterpreter::Context &updater, ZelImmStr::Handle *memberId, String name) {
  // The warning does not stop the callers: they go on with a null member and the id, and the
  // group's own result decides.
  ZelResource *member = ZelStructure::current->locateResource(memberId);
  if (member == nullptr) updater.setRetCode(rcWarning, rsnGroupMemberNotFound, updater.textOf(name));
  return member;
}

}  // namespace

void ZelUpdaterInterpreter::addGroupMember(ZelPCode::Interpreter::Context &context, ArrayOfStrings groupMemberId) {
  // The second check runs only if the first succeeds, so one failed precondition gives one return
  // code.
  if (!checkConfigUpdate(context) || !checkAgentsSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  forEachSelectedGroup(updater, [&](ZelResourceGroup &group) {
    for (Word i = 0; i < groupMemberId.getCount(); ++i) {
      // The local keeps the interned id alive while its handle is used in this pass.
      const ZelImmStr id = updater.intern(groupMemberId[i]);
      ZelResource *member = locateMember(updater, id.getHandle(), groupMemberId[i]);
      // A refusal ends the whole instruction, not just this group. If b of a, b, c is refused in
      // the first group, a stays a member, c is not tried and the second group is not visited.
      if (group.addGroupMember(member, id.getHandle()) == 0) {
        updater.setRetCode(rcInstructionError, rsnGroupMemberCouldNotBeAdded, updater.textOf(groupMemberId[i]));
        return false;
      }
    }
    return true;
  });
}

void ZelUpdaterInterpreter::removeGroupMember(ZelPCode::Interpreter::Context &context,
                                              ArrayOfStrings groupMemberId) {
  // Removal asks for selected agents but, unlike adding, not for a configuration update in
  // progress.
  if (!checkAgentsSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  forEachSelectedGroup(updater, [&](ZelResourceGroup &group) {
    for (Word i = 0; i < groupMemberId.getCount(); ++i) {
      const ZelImmStr id = updater.intern(groupMemberId[i]);
      ZelResource *member = locateMember(updater, id.getHandle(), groupMemberId[i]);
      // An id that is no member is a warning, and the remaining ids and groups are still handled.
      if (group.removeGroupMember(member, id.getHandle()) == 0)
        updater.setRetCode(rcWarning, rsnNotAGroupMember, updater.textOf(groupMemberId[i]));
    }
    return true;
  });
}

void ZelUpdaterInterpreter::setGroupPolicy(ZelPCode::Interpreter::Context &context, ArrayOfStrings groupPolicy) {
  if (!checkAgentsSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  forEachSelectedGroup(updater, [&](ZelResourceGroup &group) {
    // A policy that is refused is reported with the group's id, and the next one is tried all the
    // same.
    for (Word i = 0; i < groupPolicy.getCount(); ++i) {
      const char *policy = updater.textOf(groupPolicy[i]);
      if (group.setGroupPolicy(policy) == 0)
        updater.setRetCode(rcInstructionError, rsnGroupPolicyCouldNotBeSet,
                           (std::string(policy) + " for " + idOf(group)).c_str());
    }
    return true;
  });
}

void ZelUpdaterInterpreter::setGroupMemberPolicy(ZelPCode::Interpreter::Context &context, String groupMemberId,
                                                 ArrayOfStrings groupMemberPolicy) {
  if (!checkAgentsSelected(context, rcInstructionError)) return;
  Context &updater = updaterContext(context);
  const char *memberText = updater.textOf(groupMemberId);
  forEachSelectedGroup(updater, [&](ZelResourceGroup &group) {
    // Both findings are warnings, and the policies below are still handed to the group, each
    // reporting its own failure. hasMember is asked only when the resource exists, as its handle
    // is needed.
    ZelResource *member = updater.locateResource(groupMemberId);
    if (member == nullptr)
      updater.setRetCode(rcWarning, rsnGroupMemberNotFound, memberText);
    else if (group.hasMember(member->getId().getHandle()) == 0)
      updater.setRetCode(rcWarning, rsnNotAGroupMember, memberText);
    for (Word i = 0; i < groupMemberPolicy.getCount(); ++i) {
      const char *policy = updater.textOf(groupMemberPolicy[i]);
      // While a global procedure runs the id goes to the group as a handle, otherwise as text;
      // getHandle is not called in the second case.
      const int applied = updater.isRunningGlobalProcedure()
                              ? group.setGroupMemberPolicy(updater.getHandle(groupMemberId), policy)
                              : group.setGroupMemberPolicy(memberText, policy);
      if (applied == 0)
        updater.setRetCode(rcInstructionError, rsnGroupMemberPolicyCouldNotBeSet,
                           (std::string(policy) + " for " + memberText + " in " + idOf(group)).c_str());
    }
    return true;
  });
}
