// The engine's orders after a sequence: each checked by the central object and then by its
// target, the valid ones sent to their resource managers in WQT command groups.
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

// The most commands one WQT command group holds.
constexpr uint32_t GROUP_COMMANDS = 65535;

// The open command group of a processActions call and its completion callback, which the
// platform owns once the group is sent.
class OpenGroup {
 public:
  explicit OpenGroup(RMACSessionV1 *session) : session_(session) {}
  OpenGroup(const OpenGroup &) = delete;
  OpenGroup &operator=(const OpenGroup &) = delete;
  ~OpenGroup() { close(); }

  RMACCommandGroupV1 *get() {
    if (group_ == nullptr) {
      completion_ = new RMACCompletionCallbackV1();
      group_ = new RMACCommandGroupV1(session_, MC_CMD_GRP_OPTS_NONE);
    }
    return group_;
  }
  // Sends a full group; the next valid order begins a new one.
  void sendWhenFull() {
    if (group_ != nullptr && group_->numberOfCommands() >= GROUP_COMMANDS) send();
  }
  // Sends a group that holds commands; an empty one is deleted.
  void close() {
    if (group_ == nullptr) return;
    if (!group_->isGroupEmpty()) {
      send();
      return;
    }
    delete group_;
    delete completion_;
    group_ = nullptr;
    completion_ = nullptr;
  }

 private:
  void send() {
    const int rc = session_->sendCommandGroup(group_->getIndex(), completion_);
    if (rc != 0) traceError("KARVQ::processActions sendCommandGroup failed with %d", rc);
    group_ = nullptr;
    completion_ = nullptr;
  }

  RMACSessionV1 *const session_;
  RMACCommandGroupV1 *group_ = nullptr;
  RMACCompletionCallbackV1 *completion_ = nullptr;
};

}  // namespace

bool KARVQ::actionAccepted(void *action) {
  Action *order = static_cast<Action *>(action);
  if (its_Central != nullptr && !its_Central->isActionValid(order)) return false;
  ResBase *target = bridge_->actionTarget(action);
  if (target != nullptr && gpRMACSession != nullptr) return target->isActionValid(order);
  // Nothing to send it with or to: handed back to the engine, which destroys it.
  traceError("KARVQ::processActions an order without %s is refused", target == nullptr ? "target" : "session");
  KarvArgs args;
  args.a = karvInt(INVALID_RESOURCE_RC);
  args.b = karvPtr(action);
  invokeKARV(REJECT_ACTION, false, args);
  return false;
}

void KARVQ::processActions(std::list<void *> &actions) {
  OpenGroup group(gpRMACSession);
  do {
    while (!actions.empty()) {
      void *action = actions.front();
      actions.pop_front();
      if (!actionAccepted(action)) continue;
      bridge_->actionTarget(action)->doKARVAction(static_cast<Action *>(action), gpRMACSession, group.get());
      group.sendWhenFull();
    }
    // A refusal opened a sequence; its end may leave new orders in the list.
    endOpenSequence(&actions);
  } while (!actions.empty());
}

void KARVQ::discardArguments(karv_calls_t call, const KarvArgs &args) {
  switch (call) {
    case EQV_MBRSRMVD: delete static_cast<ResList *>(args.b.vp); break;
    case REJECT_ACTION:
    case RETURN_ACTION:
    case MODIFY_REQUEST:
      if (enabled() && bridge_ != nullptr) bridge_->discardArguments(call, args);
      break;
    default: break;
  }
}
