#pragma once
// A resource of the engine structure: everything the engine automates or talks to, named
// by its path in the structure's resource name space. It carries variables; every change
// of a variable is passed on at once to the triggers, correlations and timers that depend
// on it, queues the rules' actions and is written into the work-item history.
//
// Relationships, requests, votes, agent links and messages join the resource with the
// models of relationships, agents and groups.
#include <cstdint>
#include <ostream>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependencies.h"
#include "engine/foundation/ZelHNS.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelSeqFor.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelCorrelation.h"
#include "engine/model/ZelVariable.h"

class ZelResource : public ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>::Object,
                    public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  class Variable;
  class History;
  class Trigger;
  class TriggerLinks;
  class Timer;

  using HNS = ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>;
  using Writer = ZelTrigger::Correlation;
  using VariableCallback = int (*)(const char *name, unsigned number, const char *text, void *data);

  // Writer markers: record the change in the history; write without any notification.
  static Writer *writerRecordHistory() { return reinterpret_cast<Writer *>(static_cast<std::intptr_t>(-1)); }
  static Writer *writerSilent() { return reinterpret_cast<Writer *>(static_cast<std::intptr_t>(-2)); }

  explicit ZelResource(ZelConfig::Source *source);
  ~ZelResource() override;

  const ZelImmStr &getPathId() const override { return iv_strId; }
  void addedToHNS(ZelImmStr::Handle *handle) override { iv_strId.setHandle(handle); }
  void removedFromHNS() override { iv_strId.setToNull(); }
  virtual ZelResource *castToAgent() { return nullptr; }
  virtual ZelResource *castToResourceGroup() { return nullptr; }
  // Called once the resource is in the name space.
  virtual void setup() {}

  const ZelImmStr &getId() const { return iv_strId; }
  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  void setDefaultConfigState() override;
  Factory *getResourceFactory() const;
  int rename(const char *newId);
  int rename(ZelImmStr::Handle *newId);

  void addDependency(ZelImmStr::Handle *variable, ZelVariable::Dependent *dependent) {
    iv_varDeps.add(variable, dependent);
  }
  int removeDependency(ZelImmStr::Handle *variable, ZelVariable::Dependent *dependent) {
    return iv_varDeps.remove(variable, dependent);
  }
  static std::uint32_t *getNumOfResources() { return &cv_uNumOfResources; }

  // Variables.
  std::uint32_t getVariable(ZelImmStr::Handle *name) const;
  std::uint32_t getVariable(ZelImmStr::Handle *name, const ZelImmStr **text) const;
  std::uint32_t getVariable(const char *name) const { return getVariable(name, nullptr); }
  std::uint32_t getVariable(const char *name, const ZelImmStr **text) const;
  std::uint32_t getVarInt(const char *name) const { return getVariable(name); }
  const char *getVarStr(const char *name) const;
  void setVariable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text, Writer *writer);
  void setVariable(ZelImmStr::Handle *name, std::uint32_t number, const char *text, Writer *writer);
  void setVar(const char *name, long number, const char *text);
  void setVarInt(const char *name, long number) { setVar(name, number, nullptr); }
  void resetVariable(ZelImmStr::Handle *name, Writer *writer);
  void copyVariable(ZelImmStr::Handle *from, ZelImmStr::Handle *to);
  void copyVariable(const char *from, const char *to);
  int forEachVariable(VariableCallback callback, void *data) const;
  void dumpVariables(std::ostream &os) const;
  void recordVariableHistory(ZelImmStr::Handle *name);
  ZelImmStr formatVariableHistory(const char *prefix, ZelImmStr::Handle *name) const;
  ZelImmStr formatVariableHistory(const char *prefix, ZelImmStr::Handle *name, std::uint32_t number,
                                  const ZelImmStr *text) const;

  // Timers running on the resource, one time-out per timer.
  class Timeout;
  void addTimeout(Timeout *timeout);
  int removeTimeout(Timeout *timeout);

  // Trigger links, one per trigger id.
  void linkToTrigger(Trigger *trigger, ZelImmStr::Handle *triggerId, ZelConfig::Source *source);
  int unlinkFromTrigger(ZelImmStr::Handle *triggerId, ZelConfig::Source *source);
  int unlinkFromTrigger(const char *triggerId, ZelConfig::Source *source);
  TriggerLinks *locateTriggerLinks(ZelImmStr::Handle *triggerId) const;
  TriggerLinks &locateOrAddTriggerLinks(Trigger *trigger, ZelImmStr::Handle *triggerId);
  int removeTriggerLinks(TriggerLinks *links);

 private:
  struct VariableKeyOps;
  struct TimeoutKeyOps;
  struct TriggerLinksKeyOps;
  class CollOfVariables;
  class CollOfTimeouts;
  class CollOfTriggerLinks;

  void variableChanged(Variable *variable, Writer *writer);
  void runCorrelationActions(Writer *correlation, std::uint32_t number);
  Variable *locateVariable(ZelImmStr::Handle *name) const;
  void cleanupTimeouts();
  void cleanupTriggerLinks();
  void cleanupVariables();

  ZelImmStr iv_strId;
  ZelDependencies<ZelPart::Structure, ZelResource, ZelVariable::Dependent> iv_varDeps;
  CollOfTimeouts *iv_pCollOfTimeouts = nullptr;
  CollOfVariables *iv_pCollOfVariables = nullptr;
  CollOfTriggerLinks *iv_pCollOfTriggerLinks = nullptr;

  static inline std::uint32_t cv_uNumOfResources = 0;
};

class ZelResource::Factory : public ZelConfig::Object::Factory {
 public:
  using ZelConfig::Object::Factory::Factory;
  void deleteConfigObject(ZelConfig::Object *object) override { deleteResource(static_cast<ZelResource *>(object)); }
  virtual void deleteResource(ZelResource *resource) = 0;
};

class ZelResource::Variable : public ZelVariable,
                              public ZelGlobClassPool<ZelPart::Structure, ZelResource::Variable, 1024>::Element {
 public:
  using ZelVariable::ZelVariable;
};

// A plain resource of a configuration source.
class ZelResourceInstance : public ZelResource,
                            public ZelGlobClassPool<ZelPart::Structure, ZelResourceInstance, 512>::Element {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  using ZelResource::ZelResource;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
};

class ZelResourceInstance::Factory : public ZelResource::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelResource::Factory("Resource", dictionary, &cv_pFactory) {}
  void deleteResource(ZelResource *resource) override { delete static_cast<ZelResourceInstance *>(resource); }
};
