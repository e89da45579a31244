#pragma once
// A trigger groups the correlations that watch the same resources: it owns them by id,
// knows which correlation reads which variable and passes variable changes on to them.
// Actions are what runs for a resource when a rule fires (each global procedure is one);
// owners (correlations, timers) name up to two actions by id and wait for a missing one
// by name.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependenciesIndex.h"
#include "engine/foundation/ZelDependentOn.h"
#include "engine/foundation/ZelDynamicPtrColl.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfig.h"
#include "engine/model/ZelIdKeyOps.h"
#include "engine/model/ZelVariable.h"

class ZelTrigger : public ZelVariable::Dependent {
 public:
  class Action;
  class Correlation;

  // The correlations reading each variable, looked up on every change of every resource
  // the trigger watches.
  using VariableDependencies = ZelDependenciesIndex<Correlation>;
  using CollOfCorrelations = ZelGlobPoolPtrKeySet<ZelIdKeyOps<Correlation>, ZelPart::Structure, 64, 16, 64, 8>;

  ZelTrigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description);
  ZelTrigger(ZelImmStr::Handle *id, const char *description);
  virtual ~ZelTrigger();

  const ZelImmStr &getId() const { return iv_strId; }
  const ZelImmStr &getDescription() const { return iv_strDescription; }
  void setDescription(ZelImmStr::Handle *description) { iv_strDescription.setHandle(description); }

  // The resource-level life of a trigger's resources concerns its derived kinds only.
  void breakDependency(ZelResource *) override {}
  void restoreDependency(ZelResource *) override {}
  void variableChanged(ZelVariable::ChangeDescriptor *descriptor) override;

  virtual void resetVariables(Correlation *correlation) = 0;
  virtual void evaluateGlobally(Correlation *correlation) = 0;
  virtual void linkToResource(ZelResource *resource, ZelConfig::Source *source) = 0;
  virtual void unlinkFromResource(ZelResource *resource, ZelConfig::Source *source) = 0;
  virtual void linkRequiredTrigger(ZelTrigger *trigger, Correlation *correlation) = 0;
  virtual void unlinkRequiredTrigger(ZelTrigger *trigger, Correlation *correlation) = 0;
  virtual void queryCorrelationInfo(Correlation *correlation, ZelDataVector::OutMsg::Table &table);

  void addDependency(ZelImmStr::Handle *variable, Correlation *correlation);
  void removeDependency(ZelImmStr::Handle *variable, Correlation *correlation);

  // A correlation of the same id is deleted first; unless fNoEvaluation, the new one is
  // queued for evaluation on all resources.
  void addOrReplaceCorrelation(Correlation *correlation, int fNoEvaluation);
  Correlation *locateCorrelation(const char *id) const;
  Correlation *locateCorrelation(ZelImmStr::Handle *id) const;
  bool removeCorrelation(Correlation *correlation);
  CollOfCorrelations &getCorrelations() { return iv_collOfCorrelations; }

  void addForEvaluation(ZelResource *resource);
  bool removeFromEvaluation(ZelResource *resource, bool deleted);
  void queryCorrelations(ZelDataVector::OutMsg::Table &table, ZelResource *resource);

 protected:
  // Deletes every correlation through its factory.
  void cleanup();
  // The correlations reading the variable, in address order, or null.
  const VariableDependencies::Dependents *locateDependents(ZelImmStr::Handle *variable) const {
    return iv_varDependencies.locate(variable);
  }

 private:
  ZelImmStr iv_strId;
  ZelImmStr iv_strDescription;
  VariableDependencies iv_varDependencies;
  CollOfCorrelations iv_collOfCorrelations;
};

class ZelTrigger::Action {
 public:
  class Owner;

  explicit Action(ZelImmStr::Handle *id) : iv_strId(id) {}
  Action(const Action &) = delete;
  Action &operator=(const Action &) = delete;
  // Every owner is left waiting for the id.
  virtual ~Action();

  const ZelImmStr &getActionId() const { return iv_strId; }
  void setActionId(ZelImmStr::Handle *id) { iv_strId.setHandle(id); }

  void registerOwner(int slot, Owner *owner) { iv_collOfActionOwners[slot].add(owner); }
  bool unregisterOwner(int slot, Owner *owner) { return iv_collOfActionOwners[slot].remove(owner) != 0; }
  void breakDependencies(int slot);
  void breakDependencies();
  void queryOwners(int slot, ZelDataVector::OutMsg::Table &table);

 private:
  ZelImmStr iv_strId;
  ZelDynamicPtrColl<ZelPart::Structure, Owner> iv_collOfActionOwners[2];
};

class ZelTrigger::Action::Owner : public ZelDependentOn<ZelTrigger::Action> {
 public:
  Owner() = default;
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  virtual ~Owner();
  virtual const ZelImmStr &getActionOwnerId() const = 0;

  // Nothing when the slot names the id already; a missing action is waited for by its id.
  void setAction(int slot, Action *action, ZelImmStr::Handle *id);
  void resetAction(int slot) { setAction(slot, nullptr, nullptr); }
  Action *getAction(int slot) const { return iv_pAction[slot]; }
  const ZelImmStr &getActionId(int slot) const { return iv_strActionId[slot]; }
  bool hasBrokenAction(int slot) const { return iv_pAction[slot] == nullptr && !iv_strActionId[slot].isNull(); }
  bool hasBrokenActions() const { return hasBrokenAction(0) || hasBrokenAction(1); }

  // The slot's action is going away: keep its id and wait for it.
  void breakDependency(int slot);
  void breakDependency(Action *action) override;
  void restoreDependency(Action *action) override;

 private:
  Action *iv_pAction[2] = {nullptr, nullptr};
  ZelImmStr iv_strActionId[2];
};
