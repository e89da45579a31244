// Virtual time: phase time limits and responsiveness pings.
#include <algorithm>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs {

std::optional<Millis> GroupMachine::nextDeadline() const {
  std::optional<Millis> next;
  auto consider = [&next](const std::optional<Millis> &at) {
    if (at && (!next || *at < *next)) next = at;
  };
  for (const auto &entry : groups_)
    if (entry.second.running) consider(entry.second.running->deadline);
  for (const auto &entry : clients_) {
    consider(entry.second.nextPing);
    consider(entry.second.answerDue);
  }
  return next;
}

void GroupMachine::advanceTime(Millis now) {
  // The earliest deadline is looked up again each round because runDue sets new ones. With pings
  // due every 10 s from second 10, a jump to second 25 sends those of 10 and 20 and leaves 30
  // pending.
  for (std::optional<Millis> due = nextDeadline(); due && *due <= now; due = nextDeadline()) {
    // A deadline already behind the clock must not turn it back, hence the maximum.
    now_ = std::max(now_, *due);
    runDue(*due);
  }
  now_ = std::max(now_, now);
}

void GroupMachine::runDue(Millis at) {
  // Expired keys are collected first so that endPhase may change groups_ without disturbing the
  // scan; each one is then looked up and its deadline tested again.
  std::vector<GroupKey> expired;
  for (const auto &[key, group] : groups_)
    if (group.running && group.running->deadline && *group.running->deadline <= at) expired.push_back(key);
  for (const GroupKey &key : expired) {
    auto group = groups_.find(key);
    if (group != groups_.end() && group->second.running && group->second.running->deadline &&
        *group->second.running->deadline <= at)
      endPhase(key, true);
  }
  for (auto &[id, client] : clients_) checkResponsiveness(id, client, at);
}

void GroupMachine::checkResponsiveness(ClientId clientId, Client &client, Millis at) {
  // The old answer limit is settled before a new ping goes out, so a ping due at the same instant
  // opens a fresh window.
  if (client.answerDue && *client.answerDue <= at) {
    client.answerDue.reset();
    if (!client.reportedUnresponsive) {
      client.reportedUnresponsive = true;
      reportResponsiveness(clientId, HA_GS_RESPONSIVENESS_NO_RESPONSE);
    }
  }
  if (client.nextPing && *client.nextPing <= at) {
    const ha_gs_responsiveness_t &r = client.responsiveness;
    ha_gs_notification_t ping;
    ping.gs_notification_type = HA_GS_RESPONSIVENESS_NOTIFICATION;
    ping.gs_request_type = HA_GS_RESPONSIVENESS;
    ping.gs_ping_sequence = ++client.pingSequence;
    outputs_.deliveries.push_back({clientId, std::move(ping)});
    // A later ping does not extend an open window. With interval 5 and limit 12, the ping at 5
    // sets 17, and those at 10 and 15 leave it there; otherwise a silent client would never be
    // reported.
    if (!client.answerDue) client.answerDue = at + std::chrono::seconds(r.gs_responsiveness_response_time_limit);
    client.nextPing = at + std::chrono::seconds(r.gs_responsiveness_interval);
  }
}

void GroupMachine::answerPing(ClientId clientId, uint32_t sequence) {
  Client &client = clients_.at(clientId);
  // An answer to an earlier ping counts too; only 0 and numbers not yet sent are ignored.
  if (sequence == 0 || sequence > client.pingSequence) return;
  client.answerDue.reset();
  if (client.reportedUnresponsive) {
    client.reportedUnresponsive = false;
    reportResponsiveness(clientId, HA_GS_RESPONSIVENESS_RESPONSE);
  }
}

void GroupMachine::reportResponsiveness(ClientId clientId, uint32_t summary) {
  for (const auto &entry : groups_) {
    const Group &group = entry.second;
    ha_gs_membership_t listed;
    for (const Member &m : group.members)
      if (m.client == clientId && !m.failed) listed.push_back(m.id);
    if (!listed.empty()) announce(recipients(group), summary, listed);
  }
}

}  // namespace dorv_gs
