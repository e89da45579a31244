/*
 * Brings up group services in a fixed order: controller, limits, optional dispatch threads, then
 * the host-membership subscription. Each failure that the daemon cannot work with ends in an exit
 * call on the host, while unreadable limits are only traced. The subscriber and the threads use
 * the controller owned here, so it must outlive them.
 */
#include "daemon/peer/Group.h"

#include "daemon/peer/internal/GsWKThread.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/Die.h"

Group *gpGroup = nullptr;

using namespace dorv_gscl_V1;

Group::Group(PeerHost &host, std::unique_ptr<GSController> controller, bool startThreads) : its_Host(host) {
  // After a failed initialization neither threads nor subscriber are made, so getSubscriber()
  // answers null.
  if (!GSInitialize(std::move(controller))) return;
  if (startThreads) {
    auto endDaemon = [this](int status) { its_Host.exitNoRestart(status); };
    gscallbk1_p = std::make_unique<GsWKThread>(gsctrl_p.get(), endDaemon);
    gscallbk2_p = std::make_unique<GsWKThread>(gsctrl_p.get(), endDaemon);
  }
  subscribeGroup();
}

Group::~Group() {
  // The subscriber goes first, then the threads; the controller they refer to is released after
  // this body, with the members.
  gssubs_p.reset();
  gscallbk1_p.reset();
  gscallbk2_p.reset();
}

bool Group::GSInitialize(std::unique_ptr<GSController> controller) {
  gsctrl_p = controller ? std::move(controller) : std::make_unique<GSController>(0x3000f);
  gsctrl_p->setDeactivatePath("/usr/sbin/dorv/bin/stopqel");
  ha_gs_responsiveness_t ping;
  ping.gs_responsiveness_type = HA_GS_PING_RESPONSIVENESS;
  const DaemonTimings timings = daemonTimings();
  ping.gs_responsiveness_interval = static_cast<uint32_t>(timings.pingInterval.count());
  ping.gs_responsiveness_response_time_limit = static_cast<uint32_t>(timings.pingResponseLimit.count());
  gsctrl_p->setResponsiveness(ping);
  if (gsctrl_p->initialize() != HA_GS_OK) {
    its_Host.trace("Group::GSInitialize() GS initialization failure. Calling exitNoRestart()...");
    its_Host.exitNoRestart(EXIT_NO_RESTART);
    return false;
  }
  // If the limits cannot be read, the defaults 2048, 256 and 32 from the class stay in force.
  ha_gs_limits_t limits;
  if (gsctrl_p->getLimits(limits) == HA_GS_OK) {
    maxGSMsgSize = limits.gs_max_provider_message_length;
    maxGSStateSize = limits.gs_max_state_value_length;
    maxGSGroupNameSize = limits.gs_max_group_name_length;
  } else {
    its_Host.trace("Group::GSInitialize() the group-services limits cannot be read");
  }
  return true;
}

void Group::subscribeGroup() {
  gssubs_p = std::make_unique<TOLVASubscriber>(*gsctrl_p, HA_GS_HOST_MEMBERSHIP_GROUP, its_Host);
  const DaemonTimings timings = daemonTimings();
  // With 3 tries there are up to 3 calls, a pause after each failed one, and the trace reports
  // retry_count=2.
  for (int attempt = 1; attempt <= timings.subscribeTries; ++attempt) {
    if (gssubs_p->subscribeGroup() == HA_GS_OK) return;
    its_Host.pause(timings.subscribeRetryPause);
  }
  its_Host.trace("SubscribeNodeGroup() subscribeGroup(HA_GS_HOST_MEMBERSHIP_GROUP) failed (retry_count=" +
                 std::to_string(timings.subscribeTries - 1) + ")");
  its_Host.exitProcess(EXIT_RETRIES_EXHAUSTED);
}
