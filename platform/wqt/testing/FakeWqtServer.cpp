/*
 * Answers client requests in-process from an event evaluator and a table of classes. A session's
 * send reaches serve, which works out the answer and the resulting events under lock_, then passes
 * them to flush as deliveries or parks them if a hook holds that request. Changes made by the test
 * itself go through the same route and flush. Sinks are called with lock_ released and the link's
 * own deliverLock_ held. Registrations are tied to the link that made them, and detach forgets
 * both.
 */
#include "platform/wqt/testing/FakeWqtServer.h"

#include <algorithm>
#include <cstring>

#include "platform/wqt/WqtErrors.h"

namespace dorv_wqt {

// Has to be owned by a shared_ptr, as connect makes it, because serve calls shared_from_this on
// it.
class FakeWqtServer::Link : public std::enable_shared_from_this<Link> {
 public:
  explicit Link(FakeWqtServer &server) : server_(server) {}
  void start(WqtTransportSink &sink) {
    std::lock_guard<std::mutex> lock(deliverLock_);
    sink_ = &sink;
  }
  void send(uint64_t tag, const WqtRequest &request) { server_.serve(this, tag, request); }
  void stop() {
    {
      // Taking deliverLock_ waits for a call into the sink that is still running, so once stop
      // returns the sink is no longer used and can be destroyed. A second stop, such as the
      // destructor's after an explicit one, finds sink_ null and returns.
      std::lock_guard<std::mutex> lock(deliverLock_);
      if (!sink_) return;
      sink_ = nullptr;
    }
    server_.detach(this);
  }
  void deliver(Delivery &d) {
    // The lock is not recursive and stays held during the call, so a sink must not stop the link
    // or send on it from inside event or answer: an answer that is not held back would come round
    // to this lock on the same thread.
    std::lock_guard<std::mutex> lock(deliverLock_);
    // A delivery queued or held before the link was stopped or closed is dropped here.
    if (!sink_) return;
    if (d.isEvent) {
      sink_->event(std::move(d.event));
    } else {
      sink_->answer(d.tag, std::move(d.answer));
    }
  }
  void close() {
    std::lock_guard<std::mutex> lock(deliverLock_);
    if (sink_) sink_->closed();
    sink_ = nullptr;
  }

 private:
  FakeWqtServer &server_;
  std::mutex deliverLock_;  // held while the sink is called; guards sink_
  WqtTransportSink *sink_ = nullptr;
};

namespace {

// The transport a session owns; the server reaches the link through weak references, so a
// delivery never outlives the session's transport.
class FakeTransport : public WqtTransport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeWqtServer::Link> link) : link_(std::move(link)) {}
  ~FakeTransport() override { link_->stop(); }
  void start(WqtTransportSink &sink) override { link_->start(sink); }
  void send(uint64_t tag, const WqtRequest &request) override { link_->send(tag, request); }
  void stop() override { link_->stop(); }

 private:
  std::shared_ptr<FakeWqtServer::Link> link_;
};

bool wanted(const std::vector<std::string> &names, const std::string &name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<uint32_t> keyOf(const zv_resource_handle_t &h) {
  return {h.class_id, h.id[0], h.id[1], h.id[2], h.id[3]};
}

WqtAnswerItem ok() { return {}; }

WqtAnswerItem failed(uint32_t number, const std::string &message) {
  WqtAnswerItem item;
  item.error = {number, message};
  return item;
}

}  // namespace

FakeWqtServer::FakeWqtServer() = default;
FakeWqtServer::~FakeWqtServer() = default;

void FakeWqtServer::addClass(FakeClass cls) {
  std::lock_guard<std::mutex> lock(lock_);
  evaluator_.defineClass(cls.schema);
  classes_[cls.schema.name] = std::move(cls);
}

zv_resource_handle_t FakeWqtServer::addResource(const std::string &className, const std::string &nodeName,
                                                std::vector<WqtAttr> attrs) {
  std::vector<Delivery> out;
  zv_resource_handle_t handle{};
  {
    std::lock_guard<std::mutex> lock(lock_);
    // at throws for a class that addClass has not seen. The serial is shared with the Define
    // request, so the two do not hand out the same number.
    cu_make_rsrc_hndl_1(classes_.at(className).id, 0, 0, nextSerial_++, &handle);
    std::vector<WqtEvent> events;
    evaluator_.defineResource(className, handle, nodeName, std::move(attrs), events);
    resourceClass_[keyOf(handle)] = className;
    route(events, out);
  }
  // flush locks lock_ itself, and the mutex is not recursive, so the block above has to end first.
  flush(std::move(out));
  return handle;
}

void FakeWqtServer::report(const zv_resource_handle_t &handle, std::vector<WqtAttr> changed) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<WqtEvent> events;
    evaluator_.changeResource(handle, std::move(changed), events);
    route(events, out);
  }
  flush(std::move(out));
}

void FakeWqtServer::remove(const zv_resource_handle_t &handle) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<WqtEvent> events;
    evaluator_.undefineResource(handle, events);
    resourceClass_.erase(keyOf(handle));
    route(events, out);
  }
  flush(std::move(out));
}

std::unique_ptr<WqtTransport> FakeWqtServer::connect() {
  auto link = std::make_shared<Link>(*this);
  std::lock_guard<std::mutex> lock(lock_);
  // Only a weak pointer is kept: the transport returned below owns the link, and route skips one
  // that has expired.
  links_[link.get()] = link;
  return std::make_unique<FakeTransport>(link);
}

WqtTransportFactory FakeWqtServer::factory() {
  // The returned function keeps a plain pointer to the server, which must therefore outlive it.
  // Only the host is recorded; the second argument is ignored.
  return [this](const std::string &host, uint32_t) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      hosts_.push_back(host);
    }
    return connect();
  };
}

std::vector<std::string> FakeWqtServer::hosts() const {
  std::lock_guard<std::mutex> lock(lock_);
  return hosts_;
}

void FakeWqtServer::holdAnswers(bool hold) {
  std::lock_guard<std::mutex> lock(lock_);
  // Switching the hold off sends nothing by itself: deliveries in held_ go out with releaseHeld or
  // ahead of those in the next flush.
  hold_ = hold;
}

void FakeWqtServer::holdAnswersOf(WqtRequestKind kind) {
  std::lock_guard<std::mutex> lock(lock_);
  heldKinds_.insert(kind);
}

void FakeWqtServer::holdRegistrationsOf(const std::string &expression) {
  std::lock_guard<std::mutex> lock(lock_);
  heldExpressions_.insert(expression);
}

void FakeWqtServer::refuseRegistrationsOf(const std::string &expression, uint32_t errnum) {
  std::lock_guard<std::mutex> lock(lock_);
  // Zero lifts the refusal instead of being stored, since a stored zero would make answerOf reply
  // with no error and yet add no registration.
  if (errnum == 0) {
    refusedExpressions_.erase(expression);
    return;
  }
  refusedExpressions_[expression] = errnum;
}

void FakeWqtServer::releaseHeld() {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    hold_ = false;
    heldKinds_.clear();
    heldExpressions_.clear();
    // Deliveries parked by kind or expression go first, then those in held_, whatever order they
    // were produced in.
    for (auto &d : heldOfKind_) out.push_back(std::move(d));
    heldOfKind_.clear();
    for (auto &d : held_) out.push_back(std::move(d));
    held_.clear();
  }
  flush(std::move(out));
}

void FakeWqtServer::silence(const std::string &className) {
  std::lock_guard<std::mutex> lock(lock_);
  // Only the answer is dropped: answerOf still carries out the request, and its events are still
  // routed.
  silent_.insert(className);
}

void FakeWqtServer::failActions(const std::string &className, uint32_t errnum) {
  std::lock_guard<std::mutex> lock(lock_);
  // Looked up by the class of the resource, for online, offline, reset and resource actions; class
  // actions do not consult it.
  failing_[className] = errnum;
}

void FakeWqtServer::closeAll() {
  std::vector<std::shared_ptr<Link>> links;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Strong pointers are collected first so that close runs without lock_: it may wait for a
    // delivery in progress, and other threads can use the server meanwhile.
    for (auto &[raw, weak] : links_) {
      if (auto link = weak.lock()) links.push_back(link);
    }
  }
  for (auto &link : links) link->close();
}

std::vector<FakeOrder> FakeWqtServer::orders() const {
  std::lock_guard<std::mutex> lock(lock_);
  return orders_;
}

size_t FakeWqtServer::requestCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

void FakeWqtServer::serve(Link *link, uint64_t tag, const WqtRequest &request) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(lock_);
    ++requests_;
    std::vector<WqtEvent> events;
    bool silent = false;
    WqtAnswer answer = answerOf(link, request, events, silent);
    // The answer is queued ahead of the events the request caused, so a session learns its
    // registration id before the first event that carries it.
    if (!silent) out.push_back({link->shared_from_this(), false, tag, std::move(answer), {}});
    route(events, out);
    const bool registration =
        request.kind == WqtRequestKind::RegisterHandle || request.kind == WqtRequestKind::RegisterSelect;
    // A held request parks its answer and events together, which keeps their order. The request
    // has already taken effect by now; only the news of it waits.
    if (heldKinds_.count(request.kind) || (registration && heldExpressions_.count(request.expression))) {
      for (auto &d : out) heldOfKind_.push_back(std::move(d));
      return;
    }
  }
  flush(std::move(out));
}

const FakeClass *FakeWqtServer::classOf(const zv_resource_handle_t &handle) const {
  const auto it = resourceClass_.find(keyOf(handle));
  // at cannot throw here: a name enters resourceClass_ only after its class was found in classes_,
  // and classes are not removed. The pointer is into the map, so the caller must hold lock_ while
  // using it.
  return it == resourceClass_.end() ? nullptr : &classes_.at(it->second);
}

// Carries out one request and builds its answer; the caller holds lock_. Changes go into the
// evaluator, orders_ and owners_, and the events they cause are left in events for route. Failures
// are reported as an error inside an item.
WqtAnswer FakeWqtServer::answerOf(Link *link, const WqtRequest &r, std::vector<WqtEvent> &events,
                                  bool &silent) {
  WqtAnswer answer;
  auto &items = answer.items;
  const auto named = classes_.find(r.className);
  const FakeClass *cls = named == classes_.end() ? nullptr : &named->second;
  const FakeClass *target = r.handles.empty() ? nullptr : classOf(r.handles.front());
  const FakeClass *subject = target ? target : cls;
  silent = subject && silent_.count(subject->schema.name);
  switch (r.kind) {
    case WqtRequestKind::Online:
    case WqtRequestKind::Offline:
    case WqtRequestKind::Reset:
    case WqtRequestKind::ResourceAction: {
      WqtAnswerItem item;
      // These kinds need at least one handle, as front() on an empty list is undefined, and only
      // the first one is acted on.
      item.handle = r.handles.front();
      // The checks run in this order, so a class set to fail hides an unknown action name. Only a
      // request that passes them all is added to orders_.
      if (!target) {
        item.error = {MC_ERR_UNKNOWN_RESOURCE, wqt_error_meaning(MC_ERR_UNKNOWN_RESOURCE)};
      } else if (failing_.count(target->schema.name)) {
        item.error = {failing_.at(target->schema.name), "failed by the test"};
      } else if (r.kind == WqtRequestKind::ResourceAction && !target->actions.count(r.actionName)) {
        item.error = {MC_ERR_UNKNOWN_ACTION, "no action " + r.actionName};
      } else {
        orders_.push_back({r.kind, item.handle, r.names, r.options, r.actionName});
        item.data = r.data;
      }
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::ClassAction:
      if (!cls) {
        items.push_back(failed(MC_ERR_UNKNOWN_CLASS, "no class " + r.className));
      } else if (!cls->actions.count(r.actionName)) {
        items.push_back(failed(MC_ERR_UNKNOWN_ACTION, "no action " + r.actionName));
      } else {
        orders_.push_back({r.kind, {}, {}, r.options, r.actionName});
        WqtAnswerItem item;
        item.name = r.className;
        item.data = r.data;
        items.push_back(std::move(item));
      }
      break;
    case WqtRequestKind::QueryClassAttrs: {
      if (!cls) {
        items.push_back(failed(MC_ERR_UNKNOWN_CLASS, "no class " + r.className));
        break;
      }
      WqtAnswerItem item;
      item.name = r.className;
      for (const auto &attr : cls->classAttrs) {
        if (wanted(r.names, attr.name)) item.attrs.push_back(attr);
      }
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::QdefPAttr:
    case WqtRequestKind::QdefDAttr: {
      if (!cls) {
        items.push_back(failed(MC_ERR_UNKNOWN_CLASS, "no class " + r.className));
        break;
      }
      const bool dynamic = r.kind == WqtRequestKind::QdefDAttr;
      for (const auto &name : r.names) {
        // Unknown names get their error items first, ahead of the definitions. A class whose
        // schema lists no attributes reports no such errors.
        if (!cls->schema.attrs.empty() && !evaluator_.catalog(r.className)->hasAttribute(name)) {
          WqtAnswerItem item = failed(MC_ERR_UNKNOWN_ATTRIBUTE, "no attribute " + name);
          item.name = name;
          items.push_back(std::move(item));
        }
      }
      int32_t id = 0;
      for (const auto &attr : cls->schema.attrs) {
        // The number is the attribute's place in the schema, counted before the filter skips
        // anything, so both kinds share one numbering. For VEK.Test a dynamic query without names
        // returns OpState as 3 and ConfigChanged as 4, not 1 and 2.
        ++id;
        if (cls->dynamicAttrs.count(attr.name) != dynamic || (!r.names.empty() && !wanted(r.names, attr.name))) continue;
        WqtAnswerItem item;
        item.name = attr.name;
        item.number = static_cast<uint32_t>(id);
        item.dataType = attr.type;
        items.push_back(std::move(item));
      }
      break;
    }
    case WqtRequestKind::QdefClass:
      for (const auto &[name, c] : classes_) {
        if (!r.className.empty() && name != r.className) continue;
        WqtAnswerItem item;
        item.name = name;
        item.number = c.id;
        item.properties = c.properties;
        items.push_back(std::move(item));
      }
      if (items.empty()) items.push_back(failed(MC_ERR_UNKNOWN_CLASS, "no class " + r.className));
      break;
    case WqtRequestKind::Enumerate: {
      WqtAnswerItem item;
      item.error = evaluator_.select(r.className, r.selectString, item.handles);
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::ValidateHandles:
      for (const auto &h : r.handles) {
        WqtAnswerItem item = classOf(h) ? ok() : failed(MC_ERR_RSRC_NOT_EXIST, "no such resource");
        item.handle = h;
        items.push_back(std::move(item));
      }
      break;
    case WqtRequestKind::Define: {
      WqtAnswerItem item;
      item.name = r.className;
      if (!cls) {
        item.error = {MC_ERR_UNKNOWN_CLASS, "no class " + r.className};
      } else {
        cu_make_rsrc_hndl_1(cls->id, 0, 0, nextSerial_++, &item.handle);
        item.error = evaluator_.defineResource(r.className, item.handle, "", r.attrs, events);
        if (!item.error.number) resourceClass_[keyOf(item.handle)] = r.className;
      }
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::Undefine: {
      WqtAnswerItem item;
      item.handle = r.handles.front();
      item.error = evaluator_.undefineResource(item.handle, events);
      resourceClass_.erase(keyOf(item.handle));
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::QueryHandle:
    case WqtRequestKind::QuerySelect: {
      std::vector<zv_resource_handle_t> handles = r.handles;
      if (r.kind == WqtRequestKind::QuerySelect) {
        const WqtError error = evaluator_.select(r.className, r.selectString, handles);
        if (error.number) {
          items.push_back(failed(error.number, error.message));
          break;
        }
      }
      for (const auto &h : handles) {
        WqtAnswerItem item;
        item.handle = h;
        const WqtAttrValues *values = evaluator_.values(h);
        if (!values) item.error = {MC_ERR_UNKNOWN_RESOURCE, wqt_error_meaning(MC_ERR_UNKNOWN_RESOURCE)};
        // Both arms give a temporary, which the range loop keeps alive to its end. A missing
        // resource gets its error and no attributes.
        for (const auto &[name, value] : values ? *values : WqtAttrValues{}) {
          if (wanted(r.names, name)) item.attrs.push_back({name, -1, value});
        }
        items.push_back(std::move(item));
      }
      break;
    }
    case WqtRequestKind::SetHandle: {
      WqtAnswerItem item;
      item.handle = r.handles.front();
      item.error = evaluator_.changeResource(item.handle, r.attrs, events);
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::RegisterHandle:
    case WqtRequestKind::RegisterSelect: {
      const WqtRegistrationSpec spec = registrationSpecOf(r);
      WqtAnswerItem item;
      item.number = nextRegistration_++;
      if (const auto refused = refusedExpressions_.find(r.expression); refused != refusedExpressions_.end()) {
        item.error = {refused->second, "refused by the test"};
        items.push_back(std::move(item));
        break;
      }
      item.error = evaluator_.addRegistration(item.number, spec, events);
      // serve routes the events right after this, and an immediate evaluation may already have
      // produced some; without the owner entry route would drop them.
      if (!item.error.number) owners_[item.number] = link;
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::Unregister: {
      WqtAnswerItem item;
      item.number = r.registrationId;
      if (!evaluator_.removeRegistration(r.registrationId)) {
        item.error = {MC_ERR_UNKNOWN_REGISTRATION, "registration not known"};
      }
      owners_.erase(r.registrationId);
      items.push_back(std::move(item));
      break;
    }
    case WqtRequestKind::SetClassAttrs:
      items.push_back(failed(MC_ERR_REQUEST_NOT_SUPPORTED, "class attributes are not set here"));
      break;
  }
  return answer;
}

// Turns events into deliveries for the link that made each registration; the caller holds lock_.
// Events whose registration has no owner, or whose link is detached or expired, are dropped. The
// events are moved from, so the vector is spent afterwards.
void FakeWqtServer::route(std::vector<WqtEvent> &events, std::vector<Delivery> &out) {
  for (auto &event : events) {
    const auto it = owners_.find(event.registrationId);
    if (it == owners_.end()) continue;
    const auto link = links_.find(it->second);
    if (link == links_.end()) continue;
    if (auto live = link->second.lock()) out.push_back({live, true, 0, {}, std::move(event)});
  }
}

void FakeWqtServer::flush(std::vector<Delivery> deliveries) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Older deliveries left in held_ after the hold was switched off have to go first. With A and
    // B held and C arriving, C is appended, the three are taken over in that order, and held_ ends
    // empty.
    if (hold_ || !held_.empty()) {
      for (auto &d : deliveries) held_.push_back(std::move(d));
      if (hold_) return;
      deliveries.clear();
      for (auto &d : held_) deliveries.push_back(std::move(d));
      held_.clear();
    }
  }
  // lock_ is released by now, because deliver runs the session's code and may block on the link.
  for (auto &d : deliveries) d.link->deliver(d);
}

void FakeWqtServer::detach(Link *link) {
  std::lock_guard<std::mutex> lock(lock_);
  links_.erase(link);
  // The evaluator keeps this link's registrations; with their owners gone, route discards the
  // events.
  for (auto it = owners_.begin(); it != owners_.end();) {
    it = it->second == link ? owners_.erase(it) : std::next(it);
  }
}

void addTestClasses(FakeWqtServer &server) {
  FakeClass test;
  test.schema = {"VEK.Test",
                 {{"Name", ZV_CHAR_PTR, {}},
                  {"Group", ZV_CHAR_PTR, {}},
                  {"OpState", ZV_UINT32, {}},
                  {"ConfigChanged", ZV_UINT32, {}}}};
  test.id = 0x12;
  test.classAttrs = {uintAttr("Variety", 1)};
  // These names decide whether QdefPAttr or QdefDAttr reports an attribute; Name and Group fall to
  // the first.
  test.dynamicAttrs = {"OpState", "ConfigChanged"};
  test.actions = {"Poke"};
  server.addClass(std::move(test));
  FakeClass node;
  node.schema = {"VEK.PeerNode", {{"Name", ZV_CHAR_PTR, {}}, {"OpState", ZV_UINT32, {}}}};
  node.id = 1;
  node.properties = 0;
  node.classAttrs = {uintAttr("QuorumType", 0)};
  node.dynamicAttrs = {"OpState"};
  server.addClass(std::move(node));
}

WqtAttr uintAttr(const std::string &name, uint32_t value) { return {name, -1, WqtValue::of_uint32(value)}; }

WqtAttr textAttr(const std::string &name, const std::string &value) {
  return {name, -1, WqtValue::of_text(value)};
}

uint32_t uintOf(const mc_attribute_t *attrs, uint32_t count, const std::string &name) {
  for (uint32_t i = 0; i < count; ++i) {
    // The first match wins, and u32 is read whatever the attribute's type, so ask only for 32-bit
    // unsigned attributes.
    if (name == attrs[i].mc_at_name) return attrs[i].mc_at_value.u32;
  }
  return 0xffffffffu;
}

}  // namespace dorv_wqt
