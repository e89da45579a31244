/*
 * Keeps classes, resources and event registrations in memory and works out which events a change
 * to a resource causes. A class must be defined before its resources, and before a registration
 * that selects from it. A registration's strings are compiled once per class and cached; after
 * that it remembers which resources it matches and which of those wait for re-arming. Defining,
 * changing or undefining a resource compares that memory with the new state and appends the
 * resulting events to the caller's list.
 */
#include "platform/wqt/WqtEventEvaluator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>

#include "platform/wqt/WqtErrors.h"

namespace dorv_wqt {

// Handles are taken over for a registration by handle alone, because an empty handle list is what
// later marks a registration as selecting by class and select string.
WqtRegistrationSpec registrationSpecOf(const WqtRequest &request) {
  WqtRegistrationSpec spec;
  spec.options = request.options;
  spec.className = request.className;
  spec.selectString = request.selectString;
  if (request.kind == WqtRequestKind::RegisterHandle) spec.handles = request.handles;
  spec.attrNames = request.names;
  spec.expression = request.expression;
  spec.rearmExpression = request.rearmExpression;
  return spec;
}

using dorv_select::SelectError;
using dorv_select::SelectExpression;

struct WqtEventEvaluator::Resource {
  std::string className;
  zv_resource_handle_t handle{};
  std::string nodeName;
  WqtAttrValues current;
};

// A registration's selection and expressions compiled for one class.
struct WqtEventEvaluator::Compiled {
  const WqtClassCatalog *catalog = nullptr;
  // Left empty for a registration by handle; selects() reads it only when there are no handles.
  std::optional<SelectExpression> select;
  std::optional<SelectExpression> expression;
  // With a name here, `expression` stays empty and the event fires when a change carries that
  // attribute.
  std::string presence;  // a bare attribute name as the expression
  std::vector<std::string> expressionNames;
  // When empty, the event is not disarmed after firing.
  std::optional<SelectExpression> rearm;
};

struct WqtEventEvaluator::Reg {
  mc_registration_id_t id = 0;
  WqtRegistrationSpec spec;
  // Empty for a registration by class and select string.
  std::set<Key> handles;  // by handle
  // By class name, since the handles of one registration may belong to several classes.
  std::map<std::string, std::unique_ptr<Compiled>> compiled;
  // The resources selected after their last evaluation; comparing with this tells a resource that
  // starts or stops matching from one that stays.
  std::set<Key> matched;
  // A subset of `matched`: a key enters only while it is matched and leaves together with it.
  std::set<Key> disarmed;  // fired, waiting for the re-arm expression
};

namespace {

// "  OpState " gives OpState. "OpState > 1" and "Info.A" are refused for the characters inside
// them, and blank text for having no name. `name` may be written even when the result is false, so
// it counts only on true.
bool isBareName(const std::string &text, std::string &name) {
  const auto first = text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return false;
  const auto last = text.find_last_not_of(" \t\n");
  name = text.substr(first, last - first + 1);
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string handleText(const zv_resource_handle_t &h) {
  // Six numbers of at most 10 characters, five spaces and the final zero make 66, so the text
  // fits.
  char text[96];
  snprintf(text, sizeof text, "0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", h.header, h.class_id, h.id[0], h.id[1],
           h.id[2], h.id[3]);
  return text;
}

}  // namespace

// Constructor and destructor are defined here, where the nested types held by unique_ptr are
// complete.
WqtEventEvaluator::WqtEventEvaluator() = default;
WqtEventEvaluator::~WqtEventEvaluator() = default;

WqtEventEvaluator::Key WqtEventEvaluator::keyOf(const zv_resource_handle_t &h) {
  // The handle's header is left out, so two handles differing only in it name the same resource.
  return {h.class_id, h.id[0], h.id[1], h.id[2], h.id[3]};
}

void WqtEventEvaluator::defineClass(WqtClassSchema schema) {
  // Copied first, because the schema is moved away in the next statement.
  const std::string name = schema.name;
  classes_[name] = std::make_unique<WqtClassCatalog>(std::move(schema));
}

const WqtClassCatalog *WqtEventEvaluator::catalog(const std::string &className) const {
  const auto it = classes_.find(className);
  return it == classes_.end() ? nullptr : it->second.get();
}

// Returns the registration's compiled form for a class, building it on first use. On failure it
// gives null, fills `error` and leaves no cache entry, so a later call tries again and
// undefineResource() finds no empty entries.
WqtEventEvaluator::Compiled *WqtEventEvaluator::compiledFor(Reg &reg, const std::string &className,
                                                           WqtError &error) {
  auto &slot = reg.compiled[className];
  if (slot) return slot.get();
  const WqtClassCatalog *cat = catalog(className);
  if (!cat) {
    error = {MC_ERR_UNKNOWN_CLASS, "unknown resource class \"" + className + "\""};
    reg.compiled.erase(className);
    return nullptr;
  }
  auto compiled = std::make_unique<Compiled>();
  compiled->catalog = cat;
  // These two move along with the steps below, so that the one handler can tell which string
  // failed and with which number.
  const char *what = "select string";
  uint32_t number = MC_ERR_BAD_SELECT;
  try {
    // Handles already decide the selection, so the select string is not compiled beside them.
    if (reg.handles.empty()) compiled->select = SelectExpression::compile(reg.spec.selectString, *cat);
    what = "event expression";
    number = MC_ERR_BAD_EXPRESSION;
    std::string name;
    // A bare name is not a condition on the value: the attribute's presence in a change is enough,
    // even if the value is the same as before.
    if (isBareName(reg.spec.expression, name)) {
      compiled->presence = name;
      compiled->expressionNames = {name};
    } else if (!reg.spec.expression.empty()) {
      // The recorder collects the attributes the expression reads, so that events can carry them
      // without the registration asking.
      WqtRecordingCatalog recording(*cat);
      compiled->expression = SelectExpression::compile(reg.spec.expression, recording, {.allow_previous = true});
      compiled->expressionNames = recording.names();
    }
    what = "re-arm expression";
    if (!reg.spec.rearmExpression.empty()) {
      // Compiled without the recorder: attributes used only for re-arming are not added to events.
      compiled->rearm = SelectExpression::compile(reg.spec.rearmExpression, *cat, {.allow_previous = true});
    }
  } catch (const SelectError &e) {
    error = {number, std::string(what) + " of class " + className + ": " + e.what()};
    reg.compiled.erase(className);
    return nullptr;
  }
  // Stored only after all strings have compiled, so a cached entry is complete.
  slot = std::move(compiled);
  return slot.get();
}

// Takes effect as a whole or not at all: events gather in a local list, and the registration and
// the caller's list are touched only after the last point that can fail. An id already in use gets
// the new registration, and the old one's matches are dropped.
WqtError WqtEventEvaluator::addRegistration(mc_registration_id_t id, const WqtRegistrationSpec &spec,
                                            std::vector<WqtEvent> &out) {
  auto reg = std::make_unique<Reg>();
  reg->id = id;
  reg->spec = spec;
  WqtError error;
  std::vector<Resource *> candidates;
  for (const auto &h : spec.handles) {
    const auto it = resources_.find(keyOf(h));
    if (it == resources_.end()) {
      // One unknown handle fails the whole registration.
      return {MC_ERR_UNKNOWN_RESOURCE, "no resource has the handle \"" + handleText(h) + "\""};
    }
    reg->handles.insert(it->first);
    candidates.push_back(it->second.get());
  }
  if (spec.handles.empty()) {
    // Compiled ahead of the loop so that an unknown class or a bad string is reported even when
    // the class has no resources yet.
    if (!compiledFor(*reg, spec.className, error)) return error;
    for (auto &[key, resource] : resources_) {
      if (resource->className == spec.className) candidates.push_back(resource.get());
    }
  }
  std::vector<WqtEvent> events;
  for (Resource *resource : candidates) {
    Compiled *compiled = compiledFor(*reg, resource->className, error);
    if (!compiled) return error;
    if (!selects(*reg, *compiled, *resource)) continue;
    // The match is remembered with or without the immediate option; otherwise the next change
    // would look like a new match.
    reg->matched.insert(keyOf(resource->handle));
    if (spec.options & MC_REG_OPTS_IMMED_EVAL) {
      events.push_back(eventOf(*reg, compiled, *resource, MC_EVENT_IMMED_EVAL));
    }
  }
  if ((spec.options & MC_REG_OPTS_IMMED_EVAL) && spec.handles.empty() && reg->matched.empty()) {
    WqtEvent none;
    none.registrationId = id;
    none.error = {MC_ERR_NO_MATCH, "no resource of class " + spec.className + " matches \"" +
                                       spec.selectString + "\""};
    // There is no resource to name, so the event carries the invalid handle.
    none.handle = *cu_ptr_invld_rsrc_hndl_1;
    events.push_back(std::move(none));
  }
  regs_[id] = std::move(reg);
  out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  return {};
}

bool WqtEventEvaluator::removeRegistration(mc_registration_id_t id) { return regs_.erase(id) > 0; }

WqtError WqtEventEvaluator::defineResource(const std::string &className,
                                           const zv_resource_handle_t &handle,
                                           const std::string &nodeName, std::vector<WqtAttr> attrs,
                                           std::vector<WqtEvent> &out) {
  if (!catalog(className)) return {MC_ERR_UNKNOWN_CLASS, "unknown resource class \"" + className + "\""};
  const Key key = keyOf(handle);
  if (resources_.count(key)) {
    return {MC_ERR_BAD_ARGUMENT, "a resource with the handle \"" + handleText(handle) + "\" exists"};
  }
  auto resource = std::make_unique<Resource>();
  resource->className = className;
  resource->handle = handle;
  resource->nodeName = nodeName;
  // If a name occurs twice, the later value stays.
  for (auto &attr : attrs) resource->current[attr.name] = std::move(attr.value);
  // The reference survives the move below, which hands over the pointer and leaves the object
  // where it is.
  Resource &r = *resource;
  resources_[key] = std::move(resource);
  for (auto &[id, reg] : regs_) {
    // Registrations by handle are passed over, as their handles had to exist when they were made.
    if (!reg->handles.empty() || reg->spec.className != className) continue;
    WqtError ignored;
    Compiled *compiled = compiledFor(*reg, className, ignored);
    if (!compiled || !selects(*reg, *compiled, r)) continue;
    reg->matched.insert(key);
    // Sent whether or not the registration asked for immediate evaluation; the event expression is
    // not tested for a new resource.
    out.push_back(eventOf(*reg, compiled, r, MC_EVENT_IMMED_EVAL | MC_EVENT_ASSIGN_NEW_RESOURCE));
  }
  return {};
}

WqtError WqtEventEvaluator::changeResource(const zv_resource_handle_t &handle,
                                           std::vector<WqtAttr> changed, std::vector<WqtEvent> &out) {
  const Key key = keyOf(handle);
  const auto it = resources_.find(key);
  if (it == resources_.end()) {
    return {MC_ERR_UNKNOWN_RESOURCE, "no resource has the handle \"" + handleText(handle) + "\""};
  }
  Resource &resource = *it->second;
  // A full copy from before the change, for "@P" references. If a change takes X from 1 to 2, X
  // reads 2 and X@P reads 1, while attributes outside the change read the same both ways.
  const WqtAttrValues previous = resource.current;
  std::vector<std::string> names;
  for (auto &attr : changed) {
    names.push_back(attr.name);
    resource.current[attr.name] = std::move(attr.value);
  }
  // Runs after all new values are in place, so an expression over several attributes does not see
  // a half-applied change.
  for (auto &[id, reg] : regs_) {
    const bool involved = reg->handles.empty() ? reg->spec.className == resource.className
                                               : reg->handles.count(key) > 0;
    if (involved) evaluateChange(*reg, resource, previous, names, out);
  }
  return {};
}

// Decides what one change means for one registration, giving at most one event. Starting or
// stopping to match comes first and ends the evaluation, so the event expression is tested only
// for a resource that matched before and still does.
void WqtEventEvaluator::evaluateChange(Reg &reg, Resource &resource, const WqtAttrValues &previous,
                                       const std::vector<std::string> &changed,
                                       std::vector<WqtEvent> &out) {
  WqtError ignored;
  Compiled *compiled = compiledFor(reg, resource.className, ignored);
  if (!compiled) return;
  const Key key = keyOf(resource.handle);
  const bool was = reg.matched.count(key) > 0;
  const bool now = selects(reg, *compiled, resource);
  if (!was && now) {
    reg.matched.insert(key);
    out.push_back(eventOf(reg, compiled, resource, MC_EVENT_IMMED_EVAL));
    return;
  }
  if (was && !now) {
    reg.matched.erase(key);
    // Forgetting the disarmed state lets the resource start armed if it matches again.
    reg.disarmed.erase(key);
    out.push_back(eventOf(reg, compiled, resource, MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_NO_MATCH));
    return;
  }
  if (!now) return;
  const WqtResourceView view(*compiled->catalog, resource.current, previous);
  if (reg.disarmed.count(key)) {
    // `rearm` is set here, because a key is disarmed only when there is one. Say the event fires
    // above 90 and re-arms below 80: 95 fires, 97 and 85 give nothing, 75 gives the re-arm event,
    // and the next 95 fires again.
    if (compiled->rearm->matches(view)) {
      reg.disarmed.erase(key);
      out.push_back(eventOf(reg, compiled, resource, MC_EVENT_RE_ARM));
    }
    return;
  }
  // With neither a bare name nor an expression this is false, and the registration reports only
  // resources that start or stop matching.
  const bool holds = compiled->presence.empty()
                         ? compiled->expression && compiled->expression->matches(view)
                         : contains(changed, compiled->presence);
  if (!holds) return;
  // Flags of 0 mark the event expression itself coming true.
  out.push_back(eventOf(reg, compiled, resource, 0));
  // Without a re-arm expression the key stays armed, and each further change for which the
  // expression holds gives another event.
  if (compiled->rearm) reg.disarmed.insert(key);
}

WqtError WqtEventEvaluator::undefineResource(const zv_resource_handle_t &handle, std::vector<WqtEvent> &out) {
  const Key key = keyOf(handle);
  const auto it = resources_.find(key);
  if (it == resources_.end()) {
    return {MC_ERR_UNKNOWN_RESOURCE, "no resource has the handle \"" + handleText(handle) + "\""};
  }
  for (auto &[id, reg] : regs_) {
    // Nothing erased means the resource was not matched, so this registration gets no event.
    if (!reg->matched.erase(key)) continue;
    reg->disarmed.erase(key);
    // Looked up without compiling; if there is no entry, the event carries the requested
    // attributes alone.
    const auto c = reg->compiled.find(it->second->className);
    out.push_back(eventOf(*reg, c == reg->compiled.end() ? nullptr : c->second.get(), *it->second,
                          MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF));
  }
  // Last, because the events above are filled from the resource's final values and node name.
  resources_.erase(it);
  return {};
}

// A one-time query that leaves no registration behind; the string is compiled anew on each call,
// and handles are appended to `out`.
WqtError WqtEventEvaluator::select(const std::string &className, const std::string &selectString,
                                   std::vector<zv_resource_handle_t> &out) const {
  const WqtClassCatalog *cat = catalog(className);
  if (!cat) return {MC_ERR_UNKNOWN_CLASS, "unknown resource class \"" + className + "\""};
  try {
    const auto expression = SelectExpression::compile(selectString, *cat);
    for (const auto &[key, resource] : resources_) {
      if (resource->className != className) continue;
      // A query has no earlier state, so the current values serve as the previous ones too.
      if (expression.matches(WqtResourceView(*cat, resource->current, resource->current))) {
        out.push_back(resource->handle);
      }
    }
  } catch (const SelectError &e) {
    return {MC_ERR_BAD_SELECT, "select string of class " + className + ": " + e.what()};
  }
  return {};
}

const WqtAttrValues *WqtEventEvaluator::values(const zv_resource_handle_t &handle) const {
  const auto it = resources_.find(keyOf(handle));
  // This points at the live values: a later changeResource() shows through it, and
  // undefineResource() ends its life.
  return it == resources_.end() ? nullptr : &it->second->current;
}

bool WqtEventEvaluator::selects(Reg &reg, Compiled &compiled, const Resource &resource) const {
  if (!reg.handles.empty()) return reg.handles.count(keyOf(resource.handle)) > 0;
  // Selection looks at the present state, so both sides of the view are the current values.
  return compiled.select->matches(WqtResourceView(*compiled.catalog, resource.current, resource.current));
}

WqtEvent WqtEventEvaluator::eventOf(const Reg &reg, const Compiled *compiled, const Resource &resource,
                                    mc_event_flags_t flags) const {
  WqtEvent event;
  event.registrationId = reg.id;
  event.flags = flags;
  event.handle = resource.handle;
  event.nodeName = resource.nodeName;
  std::vector<std::string> names = reg.spec.attrNames;
  if (compiled) {
    for (const auto &name : compiled->expressionNames) {
      // Requested names come first, then those of the expression not yet listed: asking for Name
      // and X with an expression over X and Y gives Name, X, Y.
      if (!contains(names, name)) names.push_back(name);
    }
  }
  for (const auto &name : names) {
    const auto it = resource.current.find(name);
    // An attribute the resource has no value for is left out, so an event may carry fewer
    // attributes than were requested. The id is given as -1, not known.
    if (it != resource.current.end()) event.attrs.push_back({name, -1, it->second});
  }
  return event;
}

}  // namespace dorv_wqt
