#pragma once
// Event registrations evaluated against the attribute values that resource managers report:
// what the WQT server runs for every registration of every session.
//
// A registration names its resources by handles (one or a list) or by class and select
// string, and an event expression over the class's attributes: a select expression that
// may compare with previous values ("OpState != OpState@P", "MoveState.State !=
// MoveState.State@P"), or a bare attribute name ("ConfigChanged"), which holds when a
// report carries that attribute. Resource managers report ConfigChanged themselves (their
// control points); the evaluator never makes one up, and one report gives at most one
// event per registration and resource.
//
// Events and their flags:
// - registration with MC_REG_OPTS_IMMED_EVAL: one event per resource that matches,
//   MC_EVENT_IMMED_EVAL, whether or not the expression holds; a selection that matches
//   nothing gives one event with the error MC_ERR_NO_MATCH and stays registered;
// - a resource that starts to match: MC_EVENT_IMMED_EVAL;
// - a resource newly defined that matches: MC_EVENT_IMMED_EVAL | MC_EVENT_ASSIGN_NEW_RESOURCE;
// - a resource that stops matching: MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_NO_MATCH;
// - a resource undefined while it matched: MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF;
// - a report that makes the expression true for a matching resource: flags 0; with a
//   re-arm expression the next such event waits until the re-arm expression has held
//   (reported once with MC_EVENT_RE_ARM).
// Every event carries the registration's named attributes and the expression's attributes
// that the resource has, in that order.
//
// Not thread-safe: the server calls it under its own lock.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/select/SelectExpression.h"
#include "platform/wqt/WqtClassCatalog.h"

namespace dorv_wqt {

struct WqtRegistrationSpec {
  uint32_t options = 0;  // MC_REG_OPTS_IMMED_EVAL
  std::string className;            // selection; ignored for handles
  std::string selectString;         // selection; empty: every resource of the class
  std::vector<zv_resource_handle_t> handles;  // by handle when not empty
  std::vector<std::string> attrNames;
  std::string expression;
  std::string rearmExpression;  // may be empty
};

// The registration a request of kind RegisterHandle or RegisterSelect asks for.
WqtRegistrationSpec registrationSpecOf(const WqtRequest &request);

class WqtEventEvaluator {
 public:
  WqtEventEvaluator();
  ~WqtEventEvaluator();

  void defineClass(WqtClassSchema schema);
  const WqtClassCatalog *catalog(const std::string &className) const;

  // Adds a registration; its first events go to `out`. An error (number not 0) refuses
  // it: MC_ERR_UNKNOWN_CLASS, MC_ERR_BAD_SELECT, MC_ERR_BAD_EXPRESSION,
  // MC_ERR_UNKNOWN_RESOURCE, with a message naming the fault.
  WqtError addRegistration(mc_registration_id_t id, const WqtRegistrationSpec &spec,
                           std::vector<WqtEvent> &out);
  bool removeRegistration(mc_registration_id_t id);

  // Resource reports. Unknown classes or handles are refused with their error number.
  WqtError defineResource(const std::string &className, const zv_resource_handle_t &handle,
                          const std::string &nodeName, std::vector<WqtAttr> attrs,
                          std::vector<WqtEvent> &out);
  WqtError changeResource(const zv_resource_handle_t &handle, std::vector<WqtAttr> changed,
                          std::vector<WqtEvent> &out);
  WqtError undefineResource(const zv_resource_handle_t &handle, std::vector<WqtEvent> &out);

  // Handles of a class's resources matching a select string (all for an empty one).
  WqtError select(const std::string &className, const std::string &selectString,
                  std::vector<zv_resource_handle_t> &out) const;
  // The current values of a resource, or null.
  const WqtAttrValues *values(const zv_resource_handle_t &handle) const;

 private:
  struct Resource;
  struct Compiled;
  struct Reg;
  using Key = std::vector<uint32_t>;  // class id and the four identity words
  static Key keyOf(const zv_resource_handle_t &handle);

  Compiled *compiledFor(Reg &reg, const std::string &className, WqtError &error);
  void evaluateChange(Reg &reg, Resource &resource, const WqtAttrValues &previous,
                      const std::vector<std::string> &changed, std::vector<WqtEvent> &out);
  bool selects(Reg &reg, Compiled &compiled, const Resource &resource) const;
  WqtEvent eventOf(const Reg &reg, const Compiled *compiled, const Resource &resource,
                   mc_event_flags_t flags) const;

  std::map<std::string, std::unique_ptr<WqtClassCatalog>> classes_;
  std::map<Key, std::unique_ptr<Resource>> resources_;
  std::map<mc_registration_id_t, std::unique_ptr<Reg>> regs_;
};

}  // namespace dorv_wqt
