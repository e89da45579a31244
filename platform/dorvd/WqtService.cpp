/*
 * Serves the WQT channel of the hub. A request is answered at once from the platform views, the
 * class list or the evaluator, or it goes through route() to the resource managers, and its
 * replies gather in pending_ until the last node has ended or the time is up. Schemas and reports
 * from the managers feed classes_ and evaluator_, and the events that result go to the sessions
 * that registered for them. Connections are kept by id and looked up again before use, because a
 * session can close while its request is under way.
 */
#include "platform/dorvd/internal/WqtService.h"

#include <sys/socket.h>

#include <chrono>
#include <utility>

#include "platform/base/States.h"
#include "platform/dorvd/internal/WqtLocalAnswers.h"
#include "platform/dorvd/internal/WqtPlatformClasses.h"
#include "platform/dorvd/internal/WqtRequestTable.h"
#include "platform/dorvd/internal/WqtRmTranslation.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"
#include "platform/rmf/RMHandleKey.h"
#include "platform/rmf/RMRequestCodec.h"
#include "platform/wqt/WqtCodec.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtHubChannel.h"

namespace dorv_hub {

using dorv_wqt::WqtAnswer;
using dorv_wqt::WqtRequest;
using dorv_wqt::WqtRequestKind;

namespace {

// The nodes' answers to a request of `kind` gather into one record of handles.
bool gathers(WqtRequestKind kind) { return wqtRequestRow(kind).reach == WqtReach::EveryNode; }

}  // namespace

// One view is made for each node the cluster has at this moment. platformView() gives null for a
// node that is missing here, and requests from there take the path of the other classes.
WqtService::WqtService(const std::string &home, SimulatedCluster &cluster, RmfService &rmf, HubServer &server,
                       TimerQueue &timers, EventLog &log)
    : cluster_(cluster), rmf_(rmf), server_(server), timers_(timers), log_(log), classes_(home) {
  std::map<std::string, uint16_t> platformIds;
  // The ids must be complete before the views are made, because each view is given the whole map.
  for (const dorv_wqt::WqtClassSchema &schema : wqtPlatformClasses()) {
    const uint16_t id = classes_.add(schema.name);
    platformIds[schema.name] = id;
  }
  for (const char *name : wqtSystemClasses()) classes_.add(name);
  for (const NodeState &n : cluster_.cluster().nodes()) {
    views_[n.config.name] = std::make_unique<WqtPlatformView>(n.config.name, platformIds);
  }
  // No registration exists yet, so events from this first refresh reach nobody. It gives the views
  // their starting values.
  refreshViews();
}

// The events of all views are gathered first and delivered after the last view is up to date.
void WqtService::refreshViews() {
  std::vector<dorv_wqt::WqtEvent> events;
  for (auto &[node, view] : views_) view->refresh(cluster_.cluster(), events);
  deliver(events);
}

// A manager on a lost node can't report its resources any more, so dorvd itself sets their OpState
// to unknown. These events are delivered before those of the platform views.
void WqtService::nodeDown(const NodeState &node, bool) {
  std::vector<dorv_wqt::WqtEvent> events;
  for (const auto &[className, id] : classes_.classes())
    for (const auto &[key, handle] : fixedResources(node.config.name, className)) {
      // A resource without an OpState is passed over, so that it does not gain an attribute here.
      const dorv_wqt::WqtAttrValues *current = evaluator_.values(handle);
      if (!current || !current->count("OpState")) continue;
      std::vector<dorv_wqt::WqtAttr> unknown(1);
      unknown[0].name = "OpState";
      unknown[0].value = dorv_wqt::WqtValue::of_uint32(WQT_OPSTATE_UNKNOWN);
      evaluator_.changeResource(handle, std::move(unknown), events);
    }
  deliver(events);
  refreshViews();
}

// Null means that the class is not served from the session's node view, and the caller goes on
// with the evaluator or the managers.
WqtPlatformView *WqtService::platformView(const Connection &c, const std::string &className) {
  if (className.empty() || !WqtPlatformView::serves(className)) return nullptr;
  auto it = views_.find(c.node());
  return it == views_.end() ? nullptr : it->second.get();
}

void WqtService::classesAnnounced(const std::set<std::string> &classes) {
  // An announcement without the class leaves one fewer program that may serve it.
  if (!awaitingSchema_.empty()) timers_.after(std::chrono::milliseconds(0), [this] { settleAwaitingSchema(); });
  for (const std::string &name : classes) {
    if (classes_.idOf(name)) continue;
    // A class that can't be added is logged and passed over, and the remaining names still get
    // their ids.
    try {
      const uint16_t id = classes_.add(name);
      log_.write("wqt: class " + name + " registered with id " + std::to_string(id));
    } catch (const std::runtime_error &e) {
      log_.write(std::string("wqt: class ") + name + " not registered: " + e.what());
    }
  }
}

void WqtService::onFrame(Connection &c, const Frame &frame) {
  switch (frame.type) {
    case dorv_wqt::WQT_REQUEST: return request(c, frame);
    case dorv_wqt::WQT_SCHEMA: return schema(c, frame);
    case dorv_wqt::WQT_REPORT: return report(c, frame);
    case dorv_wqt::WQT_HOOK: return hook(c, frame);
    default: c.error(frame.tag, ERROR_UNSUPPORTED, "unknown WQT message");
  }
}

// The tag is read before the request is decoded, so even a malformed request can be answered under
// the tag its client is waiting for.
void WqtService::request(Connection &c, const Frame &frame) {
  WireReader r(frame.body);
  const uint64_t tag = r.u64();
  const std::string bytes = r.str();
  r.expectEnd();
  WqtRequest request;
  try {
    request = dorv_wqt::decodeWqtRequest(bytes);
  } catch (const dorv_wqt::WqtCodecError &e) {
    send(c.id(), tag, WqtAnswer::failure(MC_ERR_BAD_ARGUMENT, std::string("malformed request: ") + e.what()));
    return;
  }
  serve(c, tag, request);
}

// Schemas and reports come only from the manager serving the class on its node; anything
// else is refused and logged, never believed.
void WqtService::schema(Connection &c, const Frame &frame) {
  dorv_wqt::WqtClassSchema schema;
  try {
    schema = dorv_wqt::decodeWqtSchema(frame.body);
  } catch (const dorv_wqt::WqtCodecError &e) {
    // A schema carries no tag to answer under, so a malformed one is raised as a HubError instead.
    throw HubError(std::string("malformed WQT schema: ") + e.what());
  }
  if (c.role() != ROLE_PROGRAM || rmf_.managerOf(c.node(), schema.name) != c.id()) {
    log_.write("wqt: schema of " + schema.name + " refused from " + c.describe());
    return;
  }
  for (const dorv_wqt::WqtAttrSchema &a : schema.attrs) {
    // Dynamic attributes are not learnt, nor are those without an id, as there would be no number
    // to send to a manager.
    if (a.id >= 0 && !a.dynamic) classes_.learnAttribute(schema.name, a.name, a.id);
  }
  for (const dorv_wqt::WqtActionSchema &a : schema.actions) classes_.learnAction(schema.name, a.name, a.id);
  for (const dorv_wqt::WqtAttrSchema &a : schema.classAttrs) classes_.learnClassAttribute(schema.name, a.name, a.id);
  // The first schema of a class defines it in the evaluator. A later one, as from the same class's
  // manager on a second node, still adds its ids above but leaves the definition alone. The schema
  // is moved from here, so its name must not be read below.
  if (!evaluator_.catalog(schema.name)) evaluator_.defineClass(std::move(schema));
  // This must follow defineClass: a held request is released once the evaluator has the catalog,
  // and its names resolve against the ids learnt above.
  settleAwaitingSchema();
}

// Class attributes are translated by name, so such a request can fail if it is sent before the
// schema has taught their ids. It is held only while no schema is known, no manager serves the
// class on this node and a program is still announcing itself.
bool WqtService::awaitsSchema(const Connection &c, const WqtRequest &request, const std::string &className) {
  if (request.kind != WqtRequestKind::QueryClassAttrs && request.kind != WqtRequestKind::SetClassAttrs) return false;
  if (evaluator_.catalog(className) || rmf_.managerOf(c.node(), className) != 0) return false;
  return rmf_.announcing(RmfCall{c.node(), c.node(), className, "", 0, 0, c.role() == ROLE_PROGRAM ? c.program() : ""});
}

// Unlike in awaitsSchema(), a manager that now serves the class is a reason to go on waiting: it
// has registered, and its schema is the next thing expected. Without a manager or an announcing
// program the wait is over.
bool WqtService::schemaStillComing(const AwaitingSchema &held) {
  if (evaluator_.catalog(held.call.className)) return false;
  return rmf_.managerOf(held.call.node, held.call.className) != 0 || rmf_.announcing(held.call);
}

void WqtService::settleAwaitingSchema() {
  // The keys are collected first because routeHeld() takes entries out of the map, which must not
  // happen while the loop walks over it.
  std::vector<uint64_t> ready;
  for (const auto &[key, held] : awaitingSchema_)
    if (!schemaStillComing(held)) ready.push_back(key);
  for (uint64_t key : ready) routeHeld(key);
}

// Reached when the schema is there, when nobody is left to send it, or when the waiting time is
// up. The entry is taken out first, so a second call with the same key finds nothing and the
// request is routed once.
void WqtService::routeHeld(uint64_t key) {
  auto entry = awaitingSchema_.extract(key);
  if (entry.empty()) return;
  const AwaitingSchema &held = entry.mapped();
  timers_.cancel(held.timer);
  // With false the request is not put back to wait in this call. It goes on with whatever ids are
  // known by now.
  if (Connection *c = server_.find(held.connection); c && !c->closing()) route(*c, held.tag, held.request, false);
}

void WqtService::report(Connection &c, const Frame &frame) {
  dorv_wqt::WqtReport report;
  try {
    report = dorv_wqt::decodeWqtReport(frame.body);
  } catch (const dorv_wqt::WqtCodecError &e) {
    throw HubError(std::string("malformed WQT report: ") + e.what());
  }
  if (c.role() != ROLE_PROGRAM || rmf_.managerOf(c.node(), report.className) != c.id()) {
    log_.write("wqt: report of " + report.className + " refused from " + c.describe());
    return;
  }
  // Every node's manager holds the rows of a replicated class; a fixed resource's values
  // are those its own node's manager reports.
  uint64_t nodeId = 0;
  const NodeState *from = cluster_.cluster().find(c.node());
  // If the node with id 1 reports a resource whose handle holds node id 2, the report is dropped
  // without a log line. A handle that yields no node id passes, as does a report from a node the
  // cluster doesn't list.
  if (cu_get_resource_node_id_1(&report.handle, &nodeId) == 0 && from && from->config.id != nodeId) return;
  std::vector<dorv_wqt::WqtEvent> events;
  dorv_wqt::WqtError error;
  switch (report.kind) {
    case dorv_wqt::WqtReportKind::Defined:
      // Strikes the resource off the list taken at SyncBegin, as the manager has shown that it
      // still holds it.
      unconfirmed_[{c.node(), report.className}].erase(dorv_rmf2v::RMKeyOf(report.handle));
      // Defined again by a manager that started anew: its values replace the old ones.
      error = evaluator_.values(report.handle)
                  ? evaluator_.changeResource(report.handle, std::move(report.attrs), events)
                  : evaluator_.defineResource(report.className, report.handle, c.node(), std::move(report.attrs), events);
      break;
    case dorv_wqt::WqtReportKind::Changed:
      error = evaluator_.changeResource(report.handle, std::move(report.attrs), events);
      break;
    case dorv_wqt::WqtReportKind::Undefined:
      error = evaluator_.undefineResource(report.handle, events);
      break;
    case dorv_wqt::WqtReportKind::SyncBegin:
      // Between SyncBegin and SyncEnd the manager defines anew what it holds. If the evaluator
      // knows A, B and C here and only A and C are defined again, B is left over and is undefined
      // at SyncEnd.
      unconfirmed_[{c.node(), report.className}] = fixedResources(c.node(), report.className);
      break;
    case dorv_wqt::WqtReportKind::SyncEnd: {
      auto it = unconfirmed_.find({c.node(), report.className});
      // Without a list from before there is nothing to compare, so no resource is removed.
      if (it == unconfirmed_.end()) break;
      for (const auto &[key, handle] : it->second) evaluator_.undefineResource(handle, events);
      if (!it->second.empty())
        log_.write("wqt: " + std::to_string(it->second.size()) + " resources of " + report.className + " on " +
                   c.node() + " no longer held by their manager");
      unconfirmed_.erase(it);
      break;
    }
  }
  if (error.number != 0) log_.write("wqt: report of " + report.className + " not applied: " + error.message);
  // Events are delivered even after an error, since the evaluator may have added some before it.
  deliver(events);
}

// Returns copies of the handles, so callers can change or undefine resources in the evaluator
// while they walk over the result. An unknown node or a failed select gives an empty set, and then
// nothing is marked or removed.
WqtService::HandleSet WqtService::fixedResources(const std::string &node, const std::string &className) const {
  HandleSet found;
  const NodeState *state = cluster_.cluster().find(node);
  std::vector<zv_resource_handle_t> handles;
  if (!state || evaluator_.select(className, "", handles).number != 0) return found;
  for (const zv_resource_handle_t &h : handles) {
    uint64_t nodeId = 0;
    // Handles without a node id are left out: they belong to no single node, so neither its loss
    // nor its manager's sync may touch them.
    if (cu_get_resource_node_id_1(&h, &nodeId) == 0 && nodeId == state->config.id) found.emplace(dorv_rmf2v::RMKeyOf(h), h);
  }
  return found;
}

void WqtService::hook(Connection &c, const Frame &frame) {
  WireReader r(frame.body);
  const std::string className = r.str();
  Hook h;
  const uint8_t mode = r.u8();
  h.value = r.u32();
  r.expectEnd();
  // The mode is still a plain byte here and is checked against the highest mode before the cast.
  // Programs may not set hooks.
  if (c.role() == ROLE_PROGRAM || mode > dorv_wqt::WQT_HOOK_ERROR) {
    log_.write("wqt: test hook for " + className + " refused from " + c.describe());
    return;
  }
  h.mode = static_cast<dorv_wqt::WqtHookMode>(mode);
  // A class has at most one hook: a new one replaces it, and mode NONE takes it away.
  if (h.mode == dorv_wqt::WQT_HOOK_NONE) hooks_.erase(className);
  else hooks_[className] = h;
  log_.write("wqt: test hook " + std::to_string(mode) + " for class " + className);
}

void WqtService::registration(Connection &c, uint64_t tag, const WqtRequest &request) {
  const dorv_wqt::WqtRegistrationSpec spec = dorv_wqt::registrationSpecOf(request);
  WqtPlatformView *view = platformView(c, classOf(request));
  dorv_wqt::WqtEventEvaluator &evaluator = view ? view->evaluator() : evaluator_;
  WqtAnswer answer;
  dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
  // The number is used up even if the evaluator refuses the registration, so a later one doesn't
  // get it again.
  item.number = nextRegistration_++;
  std::vector<dorv_wqt::WqtEvent> events;
  item.error = evaluator.addRegistration(item.number, spec, events);
  if (item.error.number == 0) {
    // The owner is entered before deliver() runs, because deliver() drops events whose
    // registration has no owner.
    registrations_[item.number] = c.id();
    if (view) platformRegistrations_[item.number] = view;
  }
  // The answer goes out before the first events, so the client knows the registration's number by
  // the time an event bears it.
  send(c.id(), tag, answer);
  deliver(events);
}

void WqtService::unregister(Connection &c, uint64_t tag, const WqtRequest &request) {
  WqtAnswer answer;
  dorv_wqt::WqtAnswerItem &item = answer.items.emplace_back();
  item.number = request.registrationId;
  auto it = registrations_.find(request.registrationId);
  // A number owned by another session gets the same error as one that doesn't exist.
  if (it == registrations_.end() || it->second != c.id()) {
    item.error = {MC_ERR_UNKNOWN_REGISTRATION, "registration " + std::to_string(request.registrationId) +
                                                   " is not one of this session"};
  } else {
    // The number is read from the entry, so this has to come before the erase.
    forget(it->first);
    registrations_.erase(it);
  }
  send(c.id(), tag, answer);
}

// Removes the registration from the evaluator that holds it, which is that of a platform view if
// platformRegistrations_ lists it. The entry in registrations_ is left to the caller.
void WqtService::forget(mc_registration_id_t id) {
  auto platform = platformRegistrations_.find(id);
  if (platform == platformRegistrations_.end()) {
    evaluator_.removeRegistration(id);
    return;
  }
  platform->second->evaluator().removeRegistration(id);
  platformRegistrations_.erase(platform);
}

void WqtService::deliver(const std::vector<dorv_wqt::WqtEvent> &events) {
  for (const dorv_wqt::WqtEvent &event : events) {
    auto owner = registrations_.find(event.registrationId);
    // An event without an owner, or whose session is closing, is dropped and not kept for later.
    if (owner == registrations_.end()) continue;
    Connection *c = server_.find(owner->second);
    if (!c || c->closing()) continue;
    c->notify(CHANNEL_WQT, dorv_wqt::WQT_EVENT, dorv_wqt::encodeWqtEvent(event));
  }
}

// The order of the steps decides who answers. Class definitions and registrations come first,
// since they deal with platform and manager classes alike. Then come the platform views, then what
// dorvd knows from schemas and reports, and at last the managers.
void WqtService::serve(Connection &c, uint64_t tag, const WqtRequest &request) {
  const WqtRequestRow &row = wqtRequestRow(request.kind);
  switch (row.dorvd) {
    case WqtDorvdAnswer::ClassDefinitions: return send(c.id(), tag, classDefinitions(request.className));
    case WqtDorvdAnswer::Registration: return registration(c, tag, request);
    case WqtDorvdAnswer::Unregistration: return unregister(c, tag, request);
    default: break;
  }
  if (WqtPlatformView *view = platformView(c, classOf(request))) {
    std::vector<dorv_wqt::WqtEvent> events;
    // A request that gives only a handle has no class name, so the view is told the one found from
    // the handle.
    send(c.id(), tag, view->serve(request.className.empty() ? classOf(request) : request.className, request, events));
    deliver(events);
    return;
  }
  // For a class whose managers hold the resources of the whole cluster, the select is left to the
  // manager, and selectedRecords() builds the records afterwards.
  if (row.dorvd == WqtDorvdAnswer::SelectQuery && rmf_.wholeCluster(classOf(request))) return route(c, tag, request);
  if (std::optional<WqtAnswer> local = localAnswer(request)) {
    send(c.id(), tag, *local);
    return;
  }
  // The present dorvd rows have all been answered by now. The check keeps a row without a
  // framework request from reaching toRmRequest(), which dereferences it.
  if (!row.framework) {
    send(c.id(), tag, WqtAnswer::failure(MC_ERR_REQUEST_NOT_SUPPORTED, "dorvd does not serve this request kind"));
    return;
  }
  route(c, tag, request);
}

// An empty result means that the kind is not answered here. A failure is a finished answer, and
// the request goes no further.
std::optional<WqtAnswer> WqtService::localAnswer(const WqtRequest &request) const {
  const WqtDorvdAnswer answer = wqtRequestRow(request.kind).dorvd;
  const bool dynamic = answer == WqtDorvdAnswer::DynamicDefinitions;
  const bool definitions = dynamic || answer == WqtDorvdAnswer::PersistentDefinitions;
  if (!definitions && answer != WqtDorvdAnswer::SelectQuery) return std::nullopt;
  if (!classes_.idOf(request.className)) return WqtAnswer::failure(MC_ERR_UNKNOWN_CLASS, "no class " + request.className);
  const dorv_wqt::WqtClassCatalog *catalog = evaluator_.catalog(request.className);
  // The class has an id but no schema has come yet, which is told apart from a class that doesn't
  // exist.
  if (!catalog) {
    return WqtAnswer::failure(MC_ERR_RM_NOT_RUNNING, "no resource manager has served class " + request.className);
  }
  if (definitions) {
    return attributeDefinitions(catalog->schema(), dynamic, request.names);
  }
  return querySelect(evaluator_, request.className, request.selectString, request.names);
}

WqtAnswer WqtService::classDefinitions(const std::string &className) const {
  WqtAnswer answer;
  for (const auto &[name, id] : classes_.classes()) {
    if (!className.empty() && name != className) continue;
    dorv_wqt::WqtAnswerItem item;
    item.name = name;
    item.number = id;
    const dorv_wqt::WqtClassCatalog *catalog = evaluator_.catalog(name);
    // A class without a schema is still listed, and its properties are then made without one.
    item.properties = wqtClassProperties(name, catalog != nullptr ? &catalog->schema() : nullptr);
    answer.items.push_back(std::move(item));
  }
  if (answer.items.empty()) return WqtAnswer::failure(MC_ERR_UNKNOWN_CLASS, "no class " + className);
  return answer;
}

// An empty result has two meanings: the request gives neither class nor handle, or its first
// handle has a class id dorvd doesn't know. route() tells them apart by whether there are handles.
std::string WqtService::classOf(const WqtRequest &request) const {
  if (!request.className.empty() || request.handles.empty()) return request.className;
  return classes_.nameOf(request.handles.front().class_id).value_or("");
}

// Takes a request through the checks that can hold, queue or refuse it, then translates it and
// submits one call for each node to be asked. Each way out leaves an answer sent, an entry in
// awaitingSchema_, queued_ or pending_, or a finished request. It can finish before this returns,
// so the caller must not rely on an entry being there.
void WqtService::route(Connection &c, uint64_t tag, const WqtRequest &request, bool mayAwaitSchema) {
  const std::string className = classOf(request);
  if (className.empty() && !request.handles.empty()) {
    send(c.id(), tag, WqtAnswer::failure(MC_ERR_UNKNOWN_RESOURCE, "the handle names no resource dorvd knows"));
    return;
  }
  if (!classes_.idOf(className)) {
    send(c.id(), tag, WqtAnswer::failure(MC_ERR_UNKNOWN_CLASS, "no class " + className));
    return;
  }
  if (mayAwaitSchema && awaitsSchema(c, request, className)) {
    const uint64_t key = nextKey_++;
    AwaitingSchema &held = awaitingSchema_[key];
    held.connection = c.id();
    held.tag = tag;
    held.request = request;
    held.call = RmfCall{c.node(), c.node(), className, "", 0, 0, c.role() == ROLE_PROGRAM ? c.program() : ""};
    // The wait is bounded, so a program that announces itself but sends no schema can't hold the
    // request for good.
    held.timer = timers_.after(RmfService::STARTING_WAIT, [this, key] { routeHeld(key); });
    log_.write("wqt: a request for " + className + " waits for the schema of its manager on " + c.node());
    return;
  }
  std::set<uint64_t> &waiting = byConnection_[c.id()];
  // A session has at most MAX_OUTSTANDING requests with the managers. Further ones queue up and
  // done() takes them in order. They are stored untranslated, so their names are resolved with the
  // ids known when their turn comes.
  if (waiting.size() >= MAX_OUTSTANDING) {
    std::deque<Queued> &queue = queued_[c.id()];
    if (queue.size() >= MAX_QUEUED) {
      send(c.id(), tag, WqtAnswer::failure(MC_ERR_RM_NO_ANSWER, "too many WQT requests of this session are waiting"));
      return;
    }
    queue.push_back({tag, request});
    return;
  }
  const auto hooked = hooks_.find(className);
  const Hook hook = hooked == hooks_.end() ? Hook{} : hooked->second;
  if (hook.mode == dorv_wqt::WQT_HOOK_ERROR) {
    send(c.id(), tag, WqtAnswer::failure(hook.value, "test hook: the class answers error " + std::to_string(hook.value)));
    return;
  }
  // A select query that its manager selects asks for the handles; dorvd adds the records.
  const bool selects = request.kind == WqtRequestKind::QuerySelect;
  WqtRequest asked = request;
  // From here on the request counts as an enumeration: the translation, the reach and the
  // gathering of replies follow asked.kind, and p.records alone remembers that records are wanted.
  if (selects) asked.kind = WqtRequestKind::Enumerate;
  auto translated = toRmRequest(asked, className, classes_);
  if (auto *error = std::get_if<dorv_wqt::WqtError>(&translated)) {
    send(c.id(), tag, WqtAnswer::failure(error->number, error->message));
    return;
  }
  ucred cred{};
  socklen_t length = sizeof cred;
  // The user and group come from the kernel's record of the socket's peer and not from the
  // request, so a client can't claim others. Without them nothing is submitted.
  if (::getsockopt(c.fd(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    send(c.id(), tag, WqtAnswer::failure(MC_ERR_SESSION_LOST, "credentials of the connection unavailable"));
    return;
  }
  // Enumerations gather the class's resources of every node, unless every node holds them
  // all; the rest start on one node.
  WqtReach reach = wqtRequestRow(asked.kind).reach;
  // Each node would answer with the same resources, and the handles would appear once per node in
  // the result.
  if (reach == WqtReach::EveryNode && rmf_.wholeCluster(className)) reach = WqtReach::SessionNode;
  std::vector<std::string> nodes;
  if (reach == WqtReach::EveryNode) {
    for (const NodeState &n : cluster_.cluster().nodes()) nodes.push_back(n.config.name);
  } else {
    // An Online may name its target node as the first name. Without one it goes to the session's
    // own node, like the other kinds.
    nodes.push_back(reach == WqtReach::NamedNode && !request.names.empty() ? request.names.front() : c.node());
  }
  const std::string bytes = dorv_rmf2v::RMEncodeRequest(std::get<dorv_rmf2v::RMRequest>(translated));
  // Kept before submit: a failure at once reaches reply() before submit returns.
  const uint64_t key = nextKey_++;
  Pending &p = pending_[key];
  p.connection = c.id();
  p.tag = tag;
  p.kind = asked.kind;
  p.className = className;
  if (selects) p.records = request.names;
  // Kept for answers that name no resource themselves; collect() then puts this handle in.
  if (!request.handles.empty()) p.handle = request.handles.front();
  // The full number is set before the first submit. If it were counted up in the loop, a first
  // node failing at once would bring it to 0 and finish the request with the others unasked.
  p.remaining = static_cast<unsigned>(nodes.size());
  p.lateMs = hook.mode == dorv_wqt::WQT_HOOK_LATE ? hook.value : 0;
  p.timer = timers_.after(std::chrono::milliseconds(cluster_.cluster().config().wqtTimeoutMs),
                          [this, key] { timedOut(key); });
  waiting.insert(key);
  // The entry stays in pending_ with its timer running, so the client gets the timeout answer and
  // the slot is freed in the usual way.
  if (hook.mode == dorv_wqt::WQT_HOOK_NEVER) return;
  for (const std::string &node : nodes) {
    RmfCall call{c.node(), node, className, bytes, cred.uid, cred.gid, c.role() == ROLE_PROGRAM ? c.program() : ""};
    // The callback holds the key and not the entry, since a reply may come after the request has
    // timed out or its session has closed.
    const uint32_t rmfId = rmf_.submit(std::move(call), [this, key](const RmfReply &r) { reply(key, r); });
    // The entry is looked up again because submit may have called reply(), and that may have
    // finished the request and erased it.
    auto it = pending_.find(key);
    if (it == pending_.end()) break;
    // An id of 0 is not kept, so there is nothing to cancel for that call later.
    if (rmfId != 0) it->second.rmfIds.push_back(rmfId);
  }
}

// ANSWER brings one item, and several may come from a node. Any other kind ends that node's part,
// and the request is finished when the last node has ended.
void WqtService::reply(uint64_t key, const RmfReply &r) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  Pending &p = it->second;
  if (r.kind == RmfReply::ANSWER) {
    collect(p, r.answer);
    return;
  }
  // The first failure is kept and reported if no node completes.
  if (r.kind == RmfReply::FAILED && !p.failure) p.failure = dorv_wqt::WqtError{wqtErrorOfHubCode(r.code), r.message};
  if (r.kind == RmfReply::COMPLETE) ++p.completed;
  if (--p.remaining > 0) return;
  // A gathering succeeds when one node answered: the others have none of the resources
  // the session may reach.
  if (p.completed == 0 && p.failure) p.answer = WqtAnswer::failure(p.failure->number, p.failure->message);
  if (gathers(p.kind) && p.answer.items.empty()) p.answer.items.emplace_back();
  if (p.lateMs == 0) return finish(key);
  // The delay is taken out once. The timeout keeps running meanwhile, so a delay longer than it
  // ends in a timeout, and finish() then finds no entry.
  const uint32_t late = std::exchange(p.lateMs, 0);
  timers_.after(std::chrono::milliseconds(late), [this, key, className = p.className] {
    if (!pending_.count(key)) log_.write("wqt: a late answer for " + className + " dropped");
    finish(key);
  });
}

void WqtService::finish(uint64_t key) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;  // timed out meanwhile: the late answer is dropped
  Pending &p = it->second;
  timers_.cancel(p.timer);
  // The answer must go out before done(), which erases the entry p refers to.
  send(p.connection, p.tag, p.records ? selectedRecords(p) : p.answer);
  done(p.connection, it);
}

// Frees the slot of a request that has ended and starts queued ones in its place. The connection
// id is passed by value because the entry it came from is erased here.
void WqtService::done(uint64_t connection, std::map<uint64_t, Pending>::iterator it) {
  byConnection_[connection].erase(it->first);
  pending_.erase(it);
  // A request routed by the loop can fail at once and come back here through reply() and finish().
  // Returning early leaves the work to the outer loop, so a long queue of failing requests doesn't
  // nest call within call.
  if (draining_) return;  // the loop below takes the next ones
  draining_ = true;
  auto queue = queued_.find(connection);
  // Checked anew on each pass: a request that ends at once leaves its slot free for the next,
  // while one that is submitted and waits takes it.
  while (queue != queued_.end() && !queue->second.empty() && byConnection_[connection].size() < MAX_OUTSTANDING) {
    Queued next = std::move(queue->second.front());
    queue->second.pop_front();
    if (Connection *c = server_.find(connection); c && !c->closing()) route(*c, next.tag, next.request);
    // Looked up again so that no iterator is carried over the call to route().
    queue = queued_.find(connection);
  }
  draining_ = false;
}

// Ends the request with a failure. Items collected from nodes that did answer are not sent.
void WqtService::timedOut(uint64_t key) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return;
  Pending &p = it->second;
  // Cancelled before the entry goes, since the ids of the calls are kept nowhere else here.
  for (uint32_t rmfId : p.rmfIds) rmf_.cancel(rmfId);
  const uint32_t ms = cluster_.cluster().config().wqtTimeoutMs;
  log_.write("wqt: a request for " + p.className + " had no answer within " + std::to_string(ms) + " ms");
  send(p.connection, p.tag,
       WqtAnswer::failure(MC_ERR_RM_NO_ANSWER, "the resource manager of " + p.className + " did not answer within " +
                                                   std::to_string(ms) + " ms"));
  done(p.connection, it);
}

// Adds one manager answer to the request in one of three ways: class attributes merge into one
// record, an enumeration gathers handles in one item, and other kinds get an item per answer.
void WqtService::collect(Pending &p, const std::string &bytes) {
  dorv_wqt::WqtAnswerItem item;
  try {
    item = fromRmAnswer(dorv_rmf2v::RMDecodeAnswer(bytes), p.kind);
  } catch (const dorv_rmf2v::RMCodecError &e) {
    // An answer that can't be decoded counts as an item with an error, so the client learns of it
    // and the request still runs to its end.
    item.error = {MC_ERR_RM_FAILED, std::string("undecodable answer: ") + e.what()};
  }
  if (p.kind == dorv_wqt::WqtRequestKind::QueryClassAttrs) return collectClassAttrs(p, std::move(item));
  if (item.handle.class_id == 0) item.handle = p.handle;  // answered as a whole: the resource asked
  if (item.name.empty()) item.name = p.className;
  if (!gathers(p.kind)) {
    p.answer.items.push_back(std::move(item));
    return;
  }
  if (p.answer.items.empty()) p.answer.items.emplace_back();
  dorv_wqt::WqtAnswerItem &all = p.answer.items.front();
  // An item with an error adds no handle, but the handles gathered before it stay. Of several
  // errors the last one remains.
  if (item.error.number != 0) all.error = item.error;
  else all.handles.push_back(item.handle);
}

void WqtService::collectClassAttrs(Pending &p, dorv_wqt::WqtAnswerItem item) {
  const std::map<int32_t, std::string> names = classes_.classAttributes(p.className);
  if (p.answer.items.empty()) p.answer.items.emplace_back().name = p.className;
  dorv_wqt::WqtAnswerItem &all = p.answer.items.front();
  // Here the first error is the one that stays, and attributes that come with or after it are
  // still added.
  if (item.error.number != 0 && all.error.number == 0) all.error = item.error;
  for (dorv_wqt::WqtAttr &attr : item.attrs) {
    auto name = names.find(attr.id);
    // An attribute whose id has no learnt name is passed on with its id and an empty name.
    if (name != names.end()) attr.name = name->second;
    all.attrs.push_back(std::move(attr));
  }
}

// The manager has chosen the handles, and the records are filled from what the evaluator knows. An
// empty choice becomes MC_ERR_NO_MATCH rather than an answer without items.
WqtAnswer WqtService::selectedRecords(const Pending &p) const {
  if (p.answer.items.empty()) return WqtAnswer::failure(MC_ERR_RM_FAILED, "no answer of the class's manager");
  const dorv_wqt::WqtAnswerItem &selected = p.answer.items.front();
  if (selected.error.number != 0) return WqtAnswer::failure(selected.error.number, selected.error.message);
  WqtAnswer answer;
  for (const zv_resource_handle_t &h : selected.handles)
    answer.items.push_back(resourceRecord(evaluator_, p.className, h, *p.records));
  if (answer.items.empty()) return WqtAnswer::failure(MC_ERR_NO_MATCH, "no resource of " + p.className + " matches");
  return answer;
}

void WqtService::send(uint64_t connection, uint64_t tag, const WqtAnswer &answer) {
  Connection *c = server_.find(connection);
  if (!c || c->closing()) return;
  // An answer larger than a frame goes in parts, the last one as the answer.
  const std::string bytes = dorv_wqt::encodeWqtAnswer(answer);
  size_t at = 0;
  // With a chunk size of C, an answer of 2C + 5 bytes goes as two parts of C and a final answer of
  // 5. One of exactly 2C goes as one part and a final answer of C, since the comparison is strict.
  // A short answer skips the loop.
  for (; bytes.size() - at > dorv_wqt::WQT_ANSWER_CHUNK; at += dorv_wqt::WQT_ANSWER_CHUNK) {
    WireWriter part;
    part.u64(tag).str(bytes.substr(at, dorv_wqt::WQT_ANSWER_CHUNK));
    c->notify(CHANNEL_WQT, dorv_wqt::WQT_ANSWER_PART, part.take());
  }
  WireWriter w;
  w.u64(tag).str(bytes.substr(at));
  c->notify(CHANNEL_WQT, dorv_wqt::WQT_ANSWER, w.take());
}

// Drops what the session left behind: held requests, registrations, queued requests and calls
// under way. No answers are sent, as there is nobody to read them.
void WqtService::onClose(Connection &c) {
  std::erase_if(awaitingSchema_, [&](const auto &held) {
    if (held.second.connection != c.id()) return false;
    timers_.cancel(held.second.timer);
    return true;
  });
  // A program that ends leaves one fewer to announce (seen once every service let it go).
  if (c.role() == ROLE_PROGRAM && !awaitingSchema_.empty()) timers_.after(std::chrono::milliseconds(0), [this] { settleAwaitingSchema(); });
  for (auto r = registrations_.begin(); r != registrations_.end();) {
    if (r->second != c.id()) {
      ++r;
      continue;
    }
    // The evaluator lets go of the registration first, while the entry still gives its number.
    forget(r->first);
    r = registrations_.erase(r);
  }
  // The queue goes before the pending requests, so that nothing of this session is left to be
  // started.
  queued_.erase(c.id());
  auto it = byConnection_.find(c.id());
  if (it == byConnection_.end()) return;
  // Entries are erased directly and not through done(), which would remove keys from the very set
  // this loop walks over and look for queued requests to start.
  for (uint64_t key : it->second) {
    auto p = pending_.find(key);
    if (p == pending_.end()) continue;
    for (uint32_t rmfId : p->second.rmfIds) rmf_.cancel(rmfId);
    timers_.cancel(p->second.timer);
    pending_.erase(p);
  }
  byConnection_.erase(it);
}

}  // namespace dorv_hub
