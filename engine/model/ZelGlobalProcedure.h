#pragma once
// Global procedures and event definitions, the two configuration objects the structure
// defines itself. A global procedure stays registered after its input vector is gone, is
// the action that rules and timers name, and runs once for every resource that asked for
// it when the evaluation loop drains the procedure queues.
#include <cstdint>
#include <utility>

#include "engine/foundation/ZelAddressQueue.h"
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/language/OutMsg.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelTrigger.h"

class ZelModelContext;
class ZelAgentProxy;
class ZelStructure;

class ZelGlobalProcedure : public ZelConfigFor<ZelPart::Structure>::Object,
                           public ZelPCode::Procedure,
                           public ZelTrigger::Action,
                           public ZelGlobClassPool<ZelPart::Structure, ZelGlobalProcedure, 64>::Element,
                           public ZelListFor<ZelStructure, ZelGlobalProcedure>::Element {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  // A procedure of an input vector (`owner`), or one that is global already (none).
  ZelGlobalProcedure(ZelDataVector::InpMsg *owner, ZelDataVector::ProcedureImage image)
      : ZelPCode::Procedure(owner, std::move(image)), ZelTrigger::Action(nullptr) {}
  // Leaves its evaluation list and the registry.
  ~ZelGlobalProcedure() override;

  ZelPCode::Procedure::Factory *getProcedureFactory() const override;
  std::uint32_t getEvaluationRank() const { return iv_uEvaluationRank; }
  void setEvaluationRank(std::uint32_t rank) { iv_uEvaluationRank = rank; }

  // The first resource queues the procedure on the structure's list of its rank.
  void addForEvaluation(ZelResource *resource);
  // With fNoStructureRemove 0 an emptied set takes the procedure off its list.
  bool removeFromEvaluation(ZelResource *resource, int fNoStructureRemove);
  bool addedForEvaluation(ZelResource *resource) const { return iv_collForEvaluation.contains(resource); }
  // Runs once for every queued resource, each alone selected, then leaves its list.
  void evaluate(ZelModelContext *context);
  void queryUsage(ZelDataVector::OutMsg::Table &table);
  // The procedure's dump with the id of its configuration source.
  void queryDump(ZelDataVector::OutMsg::Table &table, ZelDataVector::ReportContext *context) override;

  void getConfigObjectId(IString &id) const override { id = getId().c_str(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override {}

 private:
  std::uint32_t iv_uEvaluationRank = 0;
  // The resources to run for, lowest address first.
  ZelAddressQueue<ZelResource> iv_collForEvaluation;
};

// The factory of global procedures as configuration objects, and the one through which
// the data-vector reader makes a procedure of each procedure sub-vector.
class ZelGlobalProcedure::Factory : public ZelConfig::Object::Factory, public ZelPCode::Procedure::Factory {
 public:
  static inline Factory *cv_pProcedureFactory = nullptr;

  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("Procedure", dictionary, &cv_pFactory) {
    cv_pProcedureFactory = this;
  }
  ~Factory() override {
    if (cv_pProcedureFactory == this) cv_pProcedureFactory = nullptr;
  }
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<ZelGlobalProcedure *>(object); }
  ZelDataVector::Procedure *newProcedure(ZelDataVector::InpMsg &reader, ZelDataVector::ProcedureImage image) override {
    ZelDataVector::InpMsg *owner = image.fGlobal ? nullptr : &reader;
    return new ZelGlobalProcedure(owner, std::move(image));
  }
  void deleteProcedure(ZelDataVector::Procedure *procedure) override {
    delete static_cast<ZelGlobalProcedure *>(procedure);
  }
};

inline ZelPCode::Procedure::Factory *ZelGlobalProcedure::getProcedureFactory() const {
  return Factory::cv_pProcedureFactory;
}

// What an agent proxy's event table receives when an event of a family and type is
// generated for a resource.
class ZelStructureEvent : public ZelGlobClassPool<ZelPart::Structure, ZelStructureEvent, 64>::Element,
                          public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  struct Key {
    std::uint32_t iv_uFamily;
    std::uint32_t iv_uType;
  };
  class Param : public ZelGlobClassPool<ZelPart::Structure, Param, 128>::Element,
                public ZelListFor<ZelStructureEvent, Param>::Element {
   public:
    Param(std::uint32_t typeId, ZelImmStr::Handle *qualifier) : iv_uTypeId(typeId), iv_strQualifier(qualifier) {}
    std::uint32_t getTypeId() const { return iv_uTypeId; }
    const ZelImmStr &getQualifier() const { return iv_strQualifier; }
    // The qualifier's entry in the event vector being written, looked up once per vector.
    ZelDataVector::Word getQualifierEntry(ZelDataVector::OutMsg &outMsg) const {
      return outMsg.getDictionaryEntryIndex(iv_qualifierEntry, iv_strQualifier.getHandle());
    }

   private:
    std::uint32_t iv_uTypeId;
    ZelImmStr iv_strQualifier;
    mutable ZelDataVector::OutMsg::EntryCache iv_qualifierEntry;
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  explicit ZelStructureEvent(const Key &key);
  ~ZelStructureEvent() override;

  const Key &getKey() const { return iv_key; }
  void addParam(std::uint32_t typeId, ZelImmStr::Handle *qualifier);
  void addParam(std::uint32_t typeId, const char *qualifier);
  void cleanupParams();
  void query(ZelDataVector::OutMsg::Table &table) const;
  // A row of the proxy's event table with a block per parameter, read from the resource.
  void generate(ZelAgentProxy *proxy, ZelResource *resource) const;

  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override { cleanupParams(); }

 private:
  Key iv_key;
  ZelListFor<ZelStructureEvent, Param> iv_params;
};

class ZelStructureEvent::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelConfig::Object::Factory("Event", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<ZelStructureEvent *>(object); }
};
