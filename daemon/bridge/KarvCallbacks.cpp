// What the engine calls back in the daemon: its trace, its event vectors (to the registered
// publisher), and the requests it adds or removes on daemon objects. The publisher's
// registration lives here too, so that the bridge always brings these definitions along.
#include "daemon/bridge/KarvCallbacks.h"

#include <cstdio>
#include <memory>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelTrace.h"
#include "engine/model/ZelBridgeCallbacks.h"

// Takes in what the engine reports and passes it on to the daemon. An observer of the current
// bridge, if there is one, sees the raw values first; then traces go to the trace component, event
// vectors to the registered publisher, and request notices to the daemon object they concern. The
// publisher and its mask are static, so events can be published without a current bridge.
TolvaPublisher *TOLVA_KARV::sv_tolva_pub = nullptr;
int TOLVA_KARV::sv_pubs = 0;

void TOLVA_KARV::registerPub(TolvaPublisher *publisher) { sv_tolva_pub = publisher; }

RequestNotice requestNotice(unsigned priority, unsigned action, unsigned what) {
  RequestNotice notice;
  // The limits split the range in four: 0x1FFFFFF gives 0, 0x2000000 gives 1, 0x3000000 gives 2
  // and 0x4000000 gives 3.
  notice.priority = priority < 0x2000000 ? 0 : priority <= 0x2FFFFFF ? 1 : priority <= 0x3FFFFFF ? 2 : 3;
  // The two sides number actions differently: the engine's 4 is a stop, the daemon's 4 a lock.
  // Other values pass unchanged.
  switch (action) {
    case 1: notice.action = NOTICE_REQUEST_LOCK; break;
    case 2: notice.action = NOTICE_REQUEST_MOVE; break;
    case 4: notice.action = NOTICE_REQUEST_STOP; break;
    case 8: notice.action = NOTICE_REQUEST_START; break;
    default: notice.action = action; break;
  }
  // Whole values are compared, not bits, so 0x60000000 gives 1.
  notice.flag = what == 0x20000000 ? 2 : what == 0x40000000 ? 4 : 1;
  return notice;
}

namespace {

KarvObserver *observer() {
  TOLVA_KARV *bridge = TOLVA_KARV::current();
  return bridge != nullptr ? bridge->observer() : nullptr;
}

}  // namespace

void tolva_daemon_karve_trace(IString *, const char *text) {
  if (KarvObserver *watching = observer()) watching->traced(text);
  // The component is made once, safely, whichever thread traces first.
  if (dorv_base::CTraceComponent *trace = ombrelTrace()) trace->recordString(1, 1, 1, text != nullptr ? text : "");
}

void publish_events(void *dataVector) {
  if (KarvObserver *watching = observer()) watching->published(dataVector);
  if (TolvaPublisher *publisher = TOLVA_KARV::publisher()) publisher->publish(dataVector);
}

void TOLVA_notifyNewRequest(void *resource, unsigned priority, unsigned orderId, const char *sourceId,
                            unsigned what) {
  TOLVA_KARV *bridge = TOLVA_KARV::current();
  if (bridge == nullptr) return;
  if (KarvObserver *watching = bridge->observer()) watching->notified(resource, priority, orderId, sourceId, what);
  ResBase *object = nullptr;
  // The pointer is a handle number and must never be dereferenced. Since numbers are not reused, a
  // late notice cannot reach a different object.
  if (bridge->handles().find(resource, object) != EngineHandles::PARSED_OBJECT) {
    bridge->log("NotifyNewRequest: Object no longer held, request notice dropped");
    return;
  }
  const RequestNotice notice = requestNotice(priority, orderId, what);
  // A long source name is cut to fit the 160 bytes, end mark included.
  char line[160];
  std::snprintf(line, sizeof line, "NotifyNewRequest: source %s action %u priority %u flag %u",
                sourceId != nullptr ? sourceId : "", notice.action, notice.priority, notice.flag);
  bridge->log(line, object);
  RequestList notices;
  notices.push_back(std::make_unique<request>(notice.action, sourceId, true));
  notices.front()->priority = notice.priority;
  notices.front()->flag = notice.flag;
  if (!object->flagResourceRequest(notices)) bridge->log("NotifyNewRequest: Request could not be replicated", object);
}
