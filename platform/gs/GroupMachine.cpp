/*
 * Passes each operation of the group state machine on to a GroupMachineImpl, which the machine
 * owns through impl_ and which holds all the state. Nothing here locks or reorders calls, so the
 * caller must feed inputs one at a time and collect the results with takeOutputs.
 */
#include "platform/gs/GroupMachine.h"

#include "platform/gs/GroupMachineImpl.h"

namespace dorv_gs {

GroupMachine::GroupMachine(uint32_t activeVersion)
    : impl_(std::make_unique<GroupMachineImpl>(activeVersion)) {}
// Defined here because destroying impl_ needs the complete GroupMachineImpl type.
GroupMachine::~GroupMachine() = default;

void GroupMachine::advanceTime(Millis now) { impl_->advanceTime(now); }
std::optional<Millis> GroupMachine::nextDeadline() const { return impl_->nextDeadline(); }
void GroupMachine::nodeUp(NodeNumber node) { impl_->nodeUp(node); }
void GroupMachine::nodeDown(NodeNumber node) { impl_->nodeDown(node); }
bool GroupMachine::connect(ClientId client, NodeNumber node) { return impl_->connect(client, node); }
void GroupMachine::disconnect(ClientId client) { impl_->disconnect(client); }
Reply GroupMachine::request(ClientId client, const Request &request) {
  return impl_->request(client, request);
}
bool GroupMachine::partition(const std::vector<std::vector<NodeNumber>> &sides) {
  return impl_->partition(sides);
}
// Takes no winner, so the heal rule picks the surviving side; the answer names the nodes of the
// losing sides.
std::vector<NodeNumber> GroupMachine::heal() { return impl_->heal(); }
bool GroupMachine::partitioned() const { return impl_->partitioned(); }
void GroupMachine::setActiveVersion(uint32_t version) { impl_->setActiveVersion(version); }
Outputs GroupMachine::takeOutputs() { return impl_->takeOutputs(); }
ha_gs_membership_t GroupMachine::members(NodeNumber onNode, const std::string &group) const {
  return impl_->members(onNode, group);
}
bool GroupMachine::protocolRunning(NodeNumber onNode, const std::string &group) const {
  return impl_->protocolRunning(onNode, group);
}

}  // namespace dorv_gs
