#pragma once
// Timers: a timer started on a resource runs its action (a global procedure) for that
// resource when its time-out ends. The end is a delay, a date and time, or read from
// variables of a resource; a permanent timer re-arms after each expiry. One time-out per
// resource, held by the timer, the resource and the structure's ordered time-out set.
#include <cstdint>
#include <functional>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelTimeout.h"
#include "engine/language/RetCodeReason.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelTrigger.h"

class ZelResource::Timeout : public ZelTimeout {
 public:
  Timeout(Timer *timer, const ZelTimeout &templ, ZelResource *resource)
      : ZelTimeout(templ), iv_pTimer(timer), iv_pResource(resource) {}
  // Leaves its timer, its resource and the structure's time-out set.
  ~Timeout() override;

  void processTimeout() override;
  // Its block in a timer row: 0x1011 and, qualified by the resource id, the start and
  // time-out stamps and the time reference (ZelResourceQueries.cpp).
  void query(ZelDataVector::OutMsg::Table &table) const;
  // The stamps and the time reference qualified by `qualifier`.
  void queryStamps(ZelDataVector::OutMsg::Table &table, const char *qualifier) const;
  Timer *getTimer() const { return iv_pTimer; }
  ZelResource *getResource() const { return iv_pResource; }

 private:
  Timer *iv_pTimer;
  ZelResource *iv_pResource;
};

class ZelResource::Timer : public ZelGlobClassPool<ZelPart::Structure, ZelResource::Timer, 64>::Element,
                           public ZelVariable::Dependent,
                           public ZelTrigger::Action::Owner,
                           public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  using Timeout = ZelResource::Timeout;
  enum Modifier : std::uint32_t { modPermanent = 1, modOverrideEnabled = 2 };
  // Start modes: the delay variable, the stop variables, a delay, or a date and time.
  enum StopDate : std::uint32_t { stopByDelayVariable = 0, stopByStopVariables = 1, stopByDelay = 2 };

  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  Timer(ZelImmStr::Handle *id, ZelImmStr::Handle *description, ZelImmStr::Handle *delayVariableId,
        ZelImmStr::Handle *stopDateVariableId, ZelImmStr::Handle *stopTimeVariableId,
        ZelImmStr::Handle *timeRefVariableId, ZelImmStr::Handle *variableResourceId, std::uint32_t modifiers,
        ZelTrigger::Action *action, ZelImmStr::Handle *actionId, ZelResource *variableResource);
  ~Timer() override;

  void setVariables(ZelImmStr::Handle *delay, ZelImmStr::Handle *stopDate, ZelImmStr::Handle *stopTime,
                    ZelImmStr::Handle *timeRef, ZelImmStr::Handle *variableResourceId, ZelResource *variableResource);
  void setAction(ZelTrigger::Action *action, ZelImmStr::Handle *actionId) { Owner::setAction(1, action, actionId); }
  void resetAction() { Owner::resetAction(1); }
  ZelTrigger::Action *getAction() const { return Owner::getAction(1); }
  const ZelImmStr &getActionId() const { return Owner::getActionId(1); }

  void breakDependency(ZelResource *resource) override;
  void restoreDependency(ZelResource *resource) override;
  void variableChanged(ZelVariable::ChangeDescriptor *) override {}
  using ZelTrigger::Action::Owner::breakDependency;
  using ZelTrigger::Action::Owner::restoreDependency;

  const ZelImmStr &getId() const { return iv_strId; }
  const ZelImmStr &getActionOwnerId() const override { return iv_strId; }
  const ZelImmStr &getDescription() const { return iv_strDescription; }
  void setDescription(ZelImmStr::Handle *description) { iv_strDescription.setHandle(description); }
  const ZelImmStr &getDelayVariableId() const { return iv_strDelayVariableId; }
  const ZelImmStr &getStopDateVariableId() const { return iv_strStopDateVariableId; }
  const ZelImmStr &getStopTimeVariableId() const { return iv_strStopTimeVariableId; }
  const ZelImmStr &getTimeRefVariableId() const { return iv_strTimeRefVariableId; }
  const ZelImmStr &getResourceId() const { return iv_strVariableResourceId; }
  std::uint32_t getModifiers() const { return iv_uModifiers; }
  void setModifiers(std::uint32_t modifiers) { iv_uModifiers = modifiers; }
  bool isPermanent() const { return (iv_uModifiers & modPermanent) != 0; }
  bool isOverrideEnabled() const { return (iv_uModifiers & modOverrideEnabled) != 0; }
  bool isBroken() const { return !iv_strVariableResourceId.isNull() && iv_pResource == nullptr; }
  bool isBrokenForStart(std::uint32_t stopDate, std::uint32_t) const {
    return isBroken() && (stopDate == stopByDelayVariable || stopDate == stopByStopVariables);
  }

  int setupTimeout(ZelTimeout &timeout, std::uint32_t stopDate, std::uint32_t stopTime, ZelTime::Ref *ref,
                   ZelResource *resource);
  int startOn(ZelResource *resource, std::uint32_t stopDate, std::uint32_t stopTime, ZelTime::Ref *ref);
  int stopOn(ZelResource *resource);
  Timeout *locateTimeout(ZelResource *resource) const;
  int removeTimeout(Timeout *timeout);
  void reportOn(ZelResource *resource, ZelDataVector::RetCodeReason reason, const char *operation,
                const char *prefix) const;

  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override;

  // Rows of the global timer table (ZelResourceQueries.cpp): the timer's columns, then a
  // block per running time-out; the qualified form only for the resources the table's
  // qualifiers name. queryInfo writes the columns qualified by `qualifier`, the source id
  // unqualified.
  void query(ZelDataVector::OutMsg::Table &table) const;
  void queryQualified(ZelDataVector::OutMsg::Table &table) const;
  void queryInfo(ZelDataVector::OutMsg::Table &table, const char *qualifier) const;

 private:
  struct TimeoutKeyOps {
    using Elem = Timeout *;
    using Key = const ZelResource *;
    static Key getKey(const Elem &elem) { return elem->getResource(); }
    static int compare(const Key &key, const Elem &elem) {
      const std::less<Key> before;
      return before(key, getKey(elem)) ? -1 : (before(getKey(elem), key) ? 1 : 0);
    }
  };
  using CollOfTimeouts = ZelGlobPoolPtrKeySet<TimeoutKeyOps, ZelPart::Structure, 128, 32, 32, 8>;

  void setupResourceDependency(ZelResource *resource);
  void cleanupResourceDependency();

  ZelImmStr iv_strId;
  ZelImmStr iv_strDescription;
  ZelImmStr iv_strDelayVariableId;
  ZelImmStr iv_strStopDateVariableId;
  ZelImmStr iv_strStopTimeVariableId;
  ZelImmStr iv_strTimeRefVariableId;
  ZelImmStr iv_strVariableResourceId;
  std::uint32_t iv_uModifiers;
  ZelResource *iv_pResource = nullptr;
  CollOfTimeouts iv_collOfTimeouts;
};

class ZelResource::Timer::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelConfig::Object::Factory("Timer", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Timer *>(object); }
};
