/*
 * Receives the events of a peer domain registration and passes the quorum state they carry to the
 * host. An event with an error updates nothing; it is traced, and certain error bits end the
 * daemon through the host. The first event, good or bad, also answers condition 0 of the bundle,
 * which releases an asker waiting for the registration. Later events take the same path without
 * touching the bundle.
 */
#include "daemon/cluster/internal/PeerDomainRgstrCbk.h"

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/internal/EventAttrs.h"
#include "daemon/peer/QuorumTypes.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// Bits of an error number that tell the configuration resource manager has gone away.
constexpr uint32_t CONFIG_RM_GONE_BITS = 0x40004;

}  // namespace

PeerDomainRgstrCbk::PeerDomainRgstrCbk(ClusterHost &host, ConditionBundlePtr bundle)
    : its_Host(host), pCond(std::move(bundle)) {}

int PeerDomainRgstrCbk::handleCallback(RMACResponseBaseV1 *response) {
  traceInfo(2, "PeerDomainRgstrCbk::handleCallback() [288]");
  // The cast is unchecked and the event is dereferenced at once, so this callback must be attached
  // to event registrations alone.
  const mc_event_2_t &event = *static_cast<RMACEventResponseV1 *>(response)->getEvent();
  ErrorPtr error;
  // The error object is built for each failing event but is kept for the first one; later ones are
  // released when the method returns.
  if (event.mc_error.mc_errnum != 0) {
    const char *message = event.mc_error.mc_error_msg ? event.mc_error.mc_error_msg : "";
    error.reset(pkgError(MSG_REGISTRATION_ERROR, MSG_REGISTRATION_ERROR, "PeerDomainRgstrCbk::handleCallback",
                         __LINE__, __FILE__, nullptr, message));
    traceInfo(1, "PeerDomainRgstrCbk::handleCallback() [369] %s", message);
    traceInfo(1, "pEvnt->mc_event_flags = %x, pEvnt->mc_attr_count = %d", event.mc_event_flags,
              static_cast<int>(event.mc_attr_count));
    // Either bit is enough: an error number 5 (binary 101) matches through bit 0x4, while 3
    // matches neither bit.
    if (event.mc_error.mc_errnum & CONFIG_RM_GONE_BITS) {
      traceError("PeerDomainRgstrCbk::handleCallback() the configuration resource manager has gone; the daemon "
                 "needs to restart");
      its_Host.die(DIE_CONFIG_MANAGER_GONE, __LINE__, __FILE__);
    }
  } else {
    const EventAttrs attrs(event.mc_attrs, event.mc_attr_count);
    if (auto name = attrs.text("Name")) traceInfo(2, "        clusterName = %s", *name);
    // An event may lack the attribute. The host then keeps its last known state instead of being
    // given a default.
    if (auto state = attrs.u32("OpQuorumState")) {
      traceInfo(1, "        OpQuorumState = %s (%u)", getQuorumState(*state).c_str(), *state);
      // Done before the bundle is answered below, so an asker woken by the first event finds the
      // host already updated.
      its_Host.updateQuorumState(*state);
    } else {
      traceInfo(1, "PeerDomainRgstrCbk::handleCallback() event without OpQuorumState: quorum state unchanged");
    }
    const mc_event_flags_t flags = event.mc_event_flags;
    static const struct {
      mc_event_flags_t flag;
      const char *name;
    } named[] = {{MC_EVENT_IMMED_EVAL, "MC_EVENT_IMMED_EVAL"},
                 {MC_EVENT_UNASSIGN_UNDEF, "MC_EVENT_UNASSIGN_UNDEF"},
                 {MC_EVENT_ASSIGN_RESOURCE, "MC_EVENT_ASSIGN_RESOURCE"},
                 {MC_EVENT_ASSIGN_NEW_RESOURCE, "MC_EVENT_ASSIGN_NEW_RESOURCE"}};
    // The flags are independent bits, so one event can trace several names.
    for (const auto &n : named)
      if (flags & n.flag) traceInfo(1, "PeerDomainRgstrCbk::handleCallback() - %s", n.name);
    traceInfo(2, "PeerDomainRgstrCbk::handleCallback() [289] flags 0x%x", flags);
  }
  // Clearing the flag first limits this callback to a single answer on condition 0, matching the
  // one count reserved for it.
  if (firstTime) {
    firstTime = false;
    // The error is kept under the bundle's mutex, for an asker still waiting.
    pCond->answer(0, [&] { pError = std::move(error); });
    traceInfo(2, "PeerDomainRgstrCbk::handleCallback() [234] bundle %p", static_cast<void *>(pCond.get()));
  }
  traceInfo(2, "PeerDomainRgstrCbk::handleCallback() [290]");
  return 0;
}
