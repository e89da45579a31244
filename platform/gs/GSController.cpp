/*
 * Carries a process's traffic with group services both ways: requests go out through call, and
 * notifications come in through dispatch and end in a callback of a registered client. Each
 * notification to deliver gets a ticket as it is received, and deliverInTurn holds it until
 * servingTicket_ reaches that number, so one thread can receive while another runs a callback.
 * Until initialize succeeds, call and dispatch answer HA_GS_NO_INIT. No path here holds two of the
 * three mutexes at once.
 */
#include "platform/gs/GSController.h"

#include <vector>

#include "platform/gs/GSClient.h"

namespace dorv_gscl_V1 {

using dorv_gs::Reply;
using dorv_gs::Request;
using dorv_gs::RequestKind;

GSController::GSController(uint32_t options) : options_(options) {}

GSController::GSController(uint32_t options, std::unique_ptr<dorv_gs::ClientTransport> transport)
    : options_(options), transport_(std::move(transport)) {}

GSController::~GSController() {
  if (transport_) transport_->close();
}

ha_gs_rc_t GSController::setDeactivatePath(const char *path) {
  std::lock_guard lock(settingsMutex_);
  if (initialized_) return HA_GS_EXISTS;
  if (!path) return HA_GS_BAD_PARAMETER;
  deactivatePath_ = path;
  return HA_GS_OK;
}

ha_gs_rc_t GSController::setResponsiveness(const ha_gs_responsiveness_t &responsiveness) {
  std::lock_guard lock(settingsMutex_);
  if (initialized_) return HA_GS_EXISTS;
  responsiveness_ = responsiveness;
  return HA_GS_OK;
}

ha_gs_rc_t GSController::initialize() {
  std::lock_guard lock(settingsMutex_);
  if (initialized_) return HA_GS_EXISTS;
  // A transport kept from a failed attempt is used again, since initialized_ stays false and the
  // caller may retry.
  if (!transport_) transport_ = dorv_gs::makeTransport();
  if (!transport_) return HA_GS_CONNECT_FAILED;
  Request init;
  init.kind = RequestKind::Initialize;
  init.options = options_;
  init.deactivate_path = deactivatePath_;
  init.responsiveness = responsiveness_;
  Reply reply = transport_->call(init);
  if (reply.rc != HA_GS_OK) return static_cast<ha_gs_rc_t>(reply.rc);
  initialized_ = true;
  return HA_GS_OK;
}

ha_gs_rc_t GSController::getLimits(ha_gs_limits_t &limits) const {
  limits.gs_max_provider_message_length = HA_GS_MAX_PROVIDER_MESSAGE;
  limits.gs_max_state_value_length = HA_GS_MAX_STATE_VALUE;
  limits.gs_max_group_name_length = HA_GS_MAX_GROUP_NAME;
  return HA_GS_OK;
}

ha_gs_rc_t GSController::getActiveVersion(uint32_t &version) {
  Request query;
  query.kind = RequestKind::ActiveVersion;
  Reply reply = call(query);
  // On failure the caller's version keeps its old value.
  if (reply.rc == HA_GS_OK) version = reply.value;
  return static_cast<ha_gs_rc_t>(reply.rc);
}

Reply GSController::call(const Request &request) {
  {
    std::lock_guard lock(settingsMutex_);
    if (!initialized_) return {HA_GS_NO_INIT, 0};
  }
  // Sent after the lock is released, so a slow request does not block other callers; transport_ is
  // not replaced once initialized_ is true.
  return transport_->call(request);
}

ha_gs_rc_t GSController::dispatch(ha_gs_dispatch_flag_t flag) {
  if (flag != HA_GS_BLOCKING) return HA_GS_NOT_SUPPORTED;
  {
    std::lock_guard lock(settingsMutex_);
    if (!initialized_) return HA_GS_NO_INIT;
  }
  ha_gs_notification_t notification;
  bool lost = false;
  bool ping = false;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(receiveMutex_);
    if (lost_) return HA_GS_NOT_OK;
    // A failed receive is the loss of the connection. The thread that sees it first sets lost_ and
    // delivers the news; threads queued on receiveMutex_ then return HA_GS_NOT_OK.
    lost = !transport_->receive(notification);
    lost_ = lost;
    ping = !lost && notification.gs_notification_type == HA_GS_RESPONSIVENESS_NOTIFICATION;
    // A ping takes no ticket because it never reaches deliverInTurn, and servingTicket_ would stop
    // at its number for good. With a notification, a ping and a notification, the tickets are 0,
    // none and 1.
    if (!ping) ticket = nextTicket_++;
  }
  if (ping) {
    Request answer;
    answer.kind = RequestKind::PingAnswer;
    answer.ping_sequence = notification.gs_ping_sequence;
    transport_->call(answer);
    return HA_GS_OK;
  }
  deliverInTurn(ticket, lost ? nullptr : &notification);
  return HA_GS_OK;
}

void GSController::deliverInTurn(uint64_t ticket, const ha_gs_notification_t *notification) {
  std::unique_lock lock(turnMutex_);
  turnChanged_.wait(lock, [&] { return servingTicket_ == ticket; });
  std::vector<uint32_t> handles;
  if (notification) {
    handles.push_back(notification->gs_handle);
  } else {
    // Handles are copied because clients_ may change while the lock is released for a callback;
    // each one is looked up again before use.
    for (const auto &entry : clients_) handles.push_back(entry.first);
  }
  // The turn passes on even when a callback throws.
  struct Advance {
    GSController &self;
    std::unique_lock<std::mutex> &lock;
    ~Advance() {
      // A throwing callback leaves the lock released, so it is retaken before the shared turn
      // state changes.
      if (!lock.owns_lock()) lock.lock();
      self.busy_ = nullptr;
      ++self.servingTicket_;
      self.turnChanged_.notify_all();
    }
  } advance{*this, lock};
  for (uint32_t handle : handles) {
    auto found = clients_.find(handle);
    if (found == clients_.end()) continue;  // a notification for a client that is gone
    GSClient *client = found->second;
    busy_ = client;
    busyThread_ = std::this_thread::get_id();
    lock.unlock();
    if (notification)
      client->deliver(*notification);
    else
      client->deliverLoss();
    lock.lock();
    busy_ = nullptr;
    turnChanged_.notify_all();
  }
}

uint32_t GSController::attach(GSClient *client) {
  std::lock_guard lock(turnMutex_);
  uint32_t handle = nextHandle_++;
  clients_[handle] = client;
  return handle;
}

void GSController::detach(GSClient *client) {
  std::unique_lock lock(turnMutex_);
  // Waits out a callback running on another thread. A client detached from within its own callback
  // must not wait, or the thread would block on itself.
  turnChanged_.wait(lock, [&] { return busy_ != client || busyThread_ == std::this_thread::get_id(); });
  // A repeated detach finds no entry and does nothing, which the chain of client destructors
  // relies on.
  std::erase_if(clients_, [client](const auto &entry) { return entry.second == client; });
}

}  // namespace dorv_gscl_V1
