// What the binder needs of the engine. The engine's structure implements this interface and
// hands itself to bindResources(); tests use fakes. Resources are the engine's own objects,
// opaque here; variables are named by their engine texts ("status/observed", ...).
#pragma once

#include "engine/binder/BinderModel.h"

#include <cstddef>
#include <functional>

namespace zelbind {

enum RelationshipDirection : int { FORWARD = 0, BACKWARD = 1 };

class BinderEngine {
 public:
  using PartnerCallback = std::function<void(const char *relName, ZelResource *partner)>;

  virtual ~BinderEngine() = default;

  // The binding collection: walked by index in insertion order; elements added during the
  // walk are reached too; adding a resource that is in it already does nothing.
  virtual std::size_t bindingCollectionSize() const = 0;
  virtual ZelResource *bindingCollectionElement(std::size_t index) const = 0;
  virtual void addForBinding(ZelResource *res) = 0;
  virtual void clearBindingCollection() = 0;

  // The resource's id as an interned text: equal ids are equal pointers.
  virtual const char *resourceId(ZelResource *res) const = 0;
  virtual ZelResource *locateResource(const char *name) const = 0;

  // Variables: the number (0 when not set) and the text (null when not set).
  virtual long getVariable(ZelResource *res, const char *variable) const = 0;
  virtual const char *getVariableText(ZelResource *res, const char *variable) const = 0;
  virtual void setVariable(ZelResource *res, const char *variable, long value, const char *text) = 0;
  // The name of a single-bit binding status ("Bound", "Sacrificed", ...).
  virtual const char *bindingStatusText(long status) const = 0;

  // Every relationship link of the resource in the direction, with the partner at its other
  // end; the links of the relationship named `skipped`, when given, are not walked at all.
  virtual void forEachRelationshipPartner(ZelResource *res, RelationshipDirection direction, const char *skipped,
                                          const PartnerCallback &callback) const = 0;
  virtual ZelResource *runsOn(ZelResource *res) const = 0;
  virtual bool hasTolvaGroupExcludedNode(ZelResource *res, const char *nodeName) const = 0;

  // Around the creation of binder relationships: make "CurrentDynamicBinderRels" the update
  // source, stop reporting to the daemon agent and suppress relationship events; then restore.
  virtual void beginBinderRelationships() = 0;
  virtual void endBinderRelationships() = 0;
  virtual void addRelationship(ZelResource *from, const char *relName, ZelResource *to) = 0;
  // Removes the relationships that earlier binder runs created for the resource.
  virtual void unbindRels(ZelResource *res) = 0;
};

// The engine of the running binder, for the steps that read the engine directly.
void setBinderEngine(BinderEngine *engine);
BinderEngine *binderEngine();

// Engine variable texts that the binder reads and writes.
namespace var {
inline constexpr const char *ObservedStatus = "status/observed";
inline constexpr const char *DesiredStatus = "status/desired";
inline constexpr const char *BindingStatus = "status/binding";
inline constexpr const char *ResourceDisallowed = "resource/disallowed";
inline constexpr const char *ResourceControllable = "correlation/resource/controllable";
inline constexpr const char *ResourceNature = "resource/nature";
inline constexpr const char *BindingConstraint = "group/constraint";
inline constexpr const char *BindingPriority = "group/priority";
inline constexpr const char *TolvaMembersUnbound = "%fd:membersUnbound";
inline constexpr const char *BindingPolicy = "policy/selection";
inline constexpr const char *UsageLimit = "usage/limit";
inline constexpr const char *UsageCount = "usage/count";
inline constexpr const char *ExcludedFlag = "flag/excluded";
inline constexpr const char *BindingMandatory = "resource/mandatory";
inline constexpr const char *TolvaMove = "request/desiredMove";
inline constexpr const char *RequiredOnline = "correlation/required/online";
inline constexpr const char *AttributeCodeVersion = "attribute/code/version";
inline constexpr const char *ChosenFlag = "flag/chosen";
inline constexpr const char *TolvaInMoveScope = "correlation/in/move/scope";
inline constexpr const char *TolvaMoveNodeList = "request/desiredMove/nodelist";
inline constexpr const char *TolvaExcludeList = "resource/exclude/list";
inline constexpr const char *OrderOutstanding = "order/automation/outstanding";
inline constexpr const char *OrderProgress = "order/automation/progress";
}  // namespace var

}  // namespace zelbind
