/*
 * Builds the request a group places on its members from the vote it passes on, or from defaults
 * when there is none. The constructor derives source, priority, modifiers and variables from that
 * vote and adds the request to its source; the destructor withdraws the votes and detaches from
 * the group.
 */
#include "engine/groups/ZelResourceGroupRequest.h"

#include "engine/model/ZelLogic.h"
#include "engine/model/ZelStructure.h"

namespace {

std::uint32_t modifiersOf(const ZelAgent::Request::Vote *vote) {
  return vote != nullptr ? vote->getRequest()->getModifiers() : 0;
}

// "GROUP <group id>", and with a vote ": <source id of the vote's request>".
ZelAgent::Request::Source *sourceFor(const ZelAgent::Request::Vote *vote, const ZelResourceGroup *group) {
  IString text("GROUP ");
  text += group->getId().getText();
  if (vote != nullptr && vote->getRequest()->getSource() != nullptr) {
    text += ": ";
    text += vote->getRequest()->getSource()->getId().getText();
  }
  return ZelStructure::current->locateOrAddRequestSource(text.c_str(), 0);
}

}  // namespace

void ZelResourceGroup::GroupRequest::Factory::deleteRequest(ZelAgent::Request *request) {
  delete static_cast<GroupRequest *>(request);
}

// With an adjustment of 1, 0x1005 becomes 0x1006, while 0xF005 stays as it is. Without a vote the
// adjustment alone is the priority.
std::uint32_t ZelResourceGroup::GroupRequest::priorityFor(const Vote *vote, const ZelResourceGroup *group) {
  if (vote == nullptr) return group->getGroupRequestPrtyAdj();
  const std::uint32_t priority = vote->getEffectiveRequestPriority();
  return (priority & 0xF000) < 0xF000 ? priority + group->getGroupRequestPrtyAdj() : priority;
}

ZelResourceGroup::GroupRequest::GroupRequest(std::uint32_t orderId, Vote *vote, ZelResourceGroup *group)
    : ZelAgent::Request(ZelLogic::AgentRequest::DesiredStatus::cv_hId, sourceFor(vote, group), orderId,
                        priorityFor(vote, group), nullptr, modifiersOf(vote), 0, 0, 0, 0, nullptr),
      iv_pGroupResource(group),
      iv_fGroupRequestEntryPoint(vote == nullptr || vote->getRequest()->getOwnerResource() == group ||
                                         vote->getRequest()->isGroupRequestEntryPoint(group)
                                     ? 1
                                     : 0) {
  // The base class has stored the source by now, either "GROUP WEB" or, with a vote, a text such
  // as "GROUP WEB: OPER".
  getSource()->addRequest(this);
  if (vote == nullptr) {
    for (const ZelLogic::Group::DefaultRequest::Variable &variable : ZelLogic::Group::DefaultRequest::cv_vars)
      addVariable(variable.hId, variable.uNumber, variable.hText);
  } else {
    addVariables(vote->getRequest());
  }
  ZelStructure::countGroupRequest(1);
}

ZelResourceGroup::GroupRequest::~GroupRequest() {
  ZelStructure::countGroupRequest(-1);
  // The votes go while the request still answers as a group request.
  cleanupVotes();
  // Needed when the request is deleted by something other than its group, which would otherwise
  // keep a dangling pointer. After deleteGroupRequest() the field is already null and this changes
  // nothing.
  iv_pGroupResource->forgetGroupRequest(this);
}

// The flag passes down through nested groups: if an outer request is an entry point and this group
// is its member, this group's request becomes one too.
bool ZelResourceGroup::GroupRequest::isGroupRequestEntryPoint(ZelResource *resource) const {
  return iv_fGroupRequestEntryPoint != 0 && iv_pGroupResource->hasGroupMember(resource) != 0;
}

std::uint32_t ZelResourceGroup::GroupRequest::getNumOfRequests() { return ZelStructure::getNumOfGroupRequests(); }
