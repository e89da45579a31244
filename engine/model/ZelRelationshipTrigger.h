#pragma once
// Correlations along relationships. A relationship condition is evaluated on the partner
// side of a relationship, one result per partner; a relationship dependency is evaluated
// on the source side and aggregates the condition over the partners, level by level along
// a path of relationship ids (each level the relationships below the one before in the
// relationship name space), with AND, OR or a numeric operation. Both belong to one of the
// structure's two internal relationship triggers.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelCorrelationOperators.h"
#include "engine/model/ZelRelationship.h"

class ZelRelationship::Trigger : public ZelTrigger {
 public:
  class Correlation;
  static constexpr const char *cv_szId = "internalRelationshipTrigger";
  static constexpr const char *cv_szDescription = "Internal relationship trigger";

  Trigger();
  ~Trigger() override { cleanup(); }

  void resetVariables(ZelTrigger::Correlation *correlation) override;
  void evaluateGlobally(ZelTrigger::Correlation *correlation) override;
  void linkToResource(ZelResource *, ZelConfig::Source *) override {}
  void unlinkFromResource(ZelResource *, ZelConfig::Source *) override {}
  void linkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) override;
  void unlinkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) override;

  // Queues every correlation of the direction and relationship id for the resource, with
  // its required triggers linked first when fLinkRequired.
  void addForEvaluation(DIRECTION direction, ZelImmStr::Handle *relationshipId, ZelResource *resource,
                        int fLinkRequired);
  void removeFromEvaluation(ZelResource *resource) { ZelTrigger::removeFromEvaluation(resource, true); }

 protected:
  template <class Fn>
  void forEachCorrelation(DIRECTION direction, ZelImmStr::Handle *relationshipId, Fn fn);
};

class ZelRelationship::Trigger::Correlation : public ZelTrigger::Correlation {
 public:
  Correlation(Trigger *trigger, DIRECTION direction, ZelImmStr::Handle *id, ZelImmStr::Handle *relationshipId,
              StateModel stateModel, std::uint32_t rank)
      : ZelTrigger::Correlation(trigger, id, nullptr, stateModel, rank), iv_nDir(direction),
        iv_strRelationshipId(relationshipId) {}
  const ZelImmStr &getActionOwnerId() const override { return getId(); }
  DIRECTION getDirection() const { return iv_nDir; }
  ZelImmStr::Handle *getRelationshipId() const { return iv_strRelationshipId.getHandle(); }

 private:
  DIRECTION iv_nDir;
  ZelImmStr iv_strRelationshipId;
};

class ZelRelationship::Dependency
    : public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::Dependency, 64>::Element,
      public ZelConfigFor<ZelPart::Structure>::Object,
      public ZelRelationship::Trigger::Correlation {
 public:
  class Trigger;
  class Aggrigator;
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pConfigFactory = nullptr;
  static inline ZelTrigger::Correlation::Factory *cv_pFactory = nullptr;
  static constexpr std::uint32_t relAnd = 0;
  static constexpr std::uint32_t relOr = 1;

  Dependency(ZelRelationship::Trigger *trigger, DIRECTION direction, ZelImmStr::Handle *id,
             ZelImmStr::Handle *relationshipId, std::uint32_t relation, StateModel stateModel, std::uint32_t rank,
             Dependency *parent, Condition *condition, ZelConfig::Source *source);
  ~Dependency() override;

  void getConfigObjectId(IString &id) const override { id = getId().getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pConfigFactory; }
  void setDefaultConfigState() override;
  ZelTrigger::Correlation::Factory *getCorrelationFactory() const override { return cv_pFactory; }

  void evaluate(ZelResource *resource) override;
  void resetVariables(ZelResource *resource) override;
  void resourceDeleted(ZelResource *resource) override { iv_collOfResources.remove(resource); }
  bool isEvaluationRequired(ZelResource *resource) override;

  // Sets up the aggregator as the only operator of the expression.
  void setup();
  void setConfigState(std::uint32_t relation, StateModel stateModel, std::uint32_t rank);
  void setCondition(Condition *condition);
  Condition *getCondition() const { return iv_pCondition; }
  Dependency *getParent() const { return iv_pParent; }
  std::uint32_t getRelation() const { return iv_nRel; }
  bool isNumeric() const { return getStateModel() == numericCorrelation; }
  Dependency *locateSubDependency(ZelImmStr::Handle *id) const;
  void addSubDependency(Dependency *sub) { iv_collOfDependencies.add(sub); }
  void removeSubDependency(Dependency *sub) { iv_collOfDependencies.remove(sub); }
  // Hands every sub-dependency over to the other dependency, which becomes their parent.
  void moveSubDeps(Dependency *to);
  bool isAggrigationRequired(ZelResource *resource);
  bool getLevelAggrigationState(ZelResource *resource) const { return iv_collOfResources.contains(resource); }
  void setLevelAggrigationState(ZelResource *resource, int state);
  void numericAggregate(std::int32_t &accumulator, std::int32_t value) const;
  // Deletes the levels of a path that nothing needs any more, from this one upwards.
  static void collectGarbage(Dependency *dependency);

 private:
  std::int32_t evaluateSubDeps(ZelResource *resource);
  // The first sub-dependency, taken out and without parent; null when there is none.
  Dependency *takeFirstSubDependency();
  void combine(std::int32_t &accumulator, std::int32_t value) const;

  std::uint32_t iv_nRel;
  Dependency *iv_pParent;
  Condition *iv_pCondition;
  ZelGlobPoolPtrSet<ZelResource *, ZelPart::Structure, 64, 8, 64, 8> iv_collOfResources;
  ZelGlobPoolPtrKeySet<ZelIdKeyOps<Dependency>, ZelPart::Structure, 16, 8, 8, 4> iv_collOfDependencies;
};

class ZelRelationship::Condition
    : public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::Condition, 64>::Element,
      public ZelConfigFor<ZelPart::Structure>::Object,
      public ZelRelationship::Trigger::Correlation {
 public:
  class Trigger;
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pConfigFactory = nullptr;
  static inline ZelTrigger::Correlation::Factory *cv_pFactory = nullptr;

  // The direction is the one the condition is evaluated in: the opposite of its sources'.
  Condition(ZelRelationship::Trigger *trigger, DIRECTION direction, ZelImmStr::Handle *id,
            ZelImmStr::Handle *conditionId, ZelImmStr::Handle *relationshipId, StateModel stateModel,
            std::uint32_t rank);
  ~Condition() override;

  void getConfigObjectId(IString &id) const override { id = getId().getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pConfigFactory; }
  void setDefaultConfigState() override;
  ZelTrigger::Correlation::Factory *getCorrelationFactory() const override { return cv_pFactory; }
  bool isRelationshipCondition() const override { return true; }
  bool isEvaluationRequired(ZelResource *resource) override;

  const ZelImmStr &getConditionId() const { return iv_strConditionId; }
  Dependency *getDependency() const { return iv_pDependency; }
  void setDependency(Dependency *dependency) { iv_pDependency = dependency; }

 private:
  ZelImmStr iv_strConditionId;
  Dependency *iv_pDependency = nullptr;
};

class ZelRelationship::Dependency::Aggrigator
    : public ZelTrigger::Correlation::Operator,
      public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::Dependency::Aggrigator, 64>::Element {
 public:
  Aggrigator() : Operator(attrAnd) {}
  bool evaluate(ZelResource *resource, ZelTrigger::Correlation *correlation) override;
  void evaluate(ZelResource *resource, ZelTrigger::Correlation *correlation, std::uint32_t &accumulator) override;
  void setupDependencies(ZelTrigger::Correlation *) override {}
  void cleanupDependencies(ZelTrigger::Correlation *) override {}
  int breakDependency(ZelTrigger::Correlation *, ZelResource *) override { return 0; }
  int restoreDependency(ZelTrigger::Correlation *, ZelResource *) override { return 0; }
  void buildExpression(IString &text) const override { text += "<AGGRIGATION> "; }
  bool namesResource(const ZelResource *) const override { return false; }
};

class ZelRelationship::Dependency::Trigger : public ZelRelationship::Trigger {
 public:
  Dependency *createDependency(ZelImmStr::Handle *name, DIRECTION direction, std::uint32_t relation,
                               StateModel stateModel, std::uint32_t rank);
  Dependency *createDependency(const char *name, DIRECTION direction, std::uint32_t relation, StateModel stateModel,
                               std::uint32_t rank);
  // The leaf of the condition's path below its top-level dependency, made as needed; null
  // for a malformed path.
  Dependency *createDependency(ZelImmStr::Handle *conditionId, const char *relationshipPath, DIRECTION direction,
                               Condition *condition);
  Dependency *locateDependency(ZelImmStr::Handle *name, DIRECTION direction) const;
  // Adds the dependency; one of the same id hands its sub-dependencies over and is deleted.
  void addOrReplaceDependency(Dependency *dependency);
  // A relationship went away from the resource: the levels that no longer apply reset.
  void resetDepVariables(DIRECTION direction, ZelImmStr::Handle *relationshipId, ZelResource *resource);
};

class ZelRelationship::Condition::Trigger : public ZelRelationship::Trigger {
 public:
  // Every variable change of every resource comes here: the conditions reading the
  // variable are asked without a virtual call.
  void variableChanged(ZelVariable::ChangeDescriptor *descriptor) override;
  Condition *createCondition(const char *conditionId, const char *relationshipPath, DIRECTION direction,
                             StateModel stateModel, std::uint32_t rank);
  Condition *addOrReplaceCondition(Condition *condition, DIRECTION creationDirection, const char *relationshipPath);
  Condition *locateCondition(const char *conditionId, const char *relationshipPath, DIRECTION direction) const;
  void resetConVariables(DIRECTION direction, ZelImmStr::Handle *relationshipId, ZelResource *resource);
  // 0x3011 relationship id, 0x3020 1 for a backward condition, 0x3041 the condition name.
  void queryCorrelationInfo(ZelTrigger::Correlation *correlation, ZelDataVector::OutMsg::Table &table) override;
};

class ZelRelationship::Dependency::Factory : public ZelConfig::Object::Factory, public ZelTrigger::Correlation::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("RelationshipDependency", dictionary, &cv_pConfigFactory) {
    cv_pFactory = this;
  }
  ~Factory() override {
    if (cv_pFactory == this) cv_pFactory = nullptr;
  }
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Dependency *>(object); }
  void deleteCorrelation(ZelTrigger::Correlation *correlation) override {
    delete static_cast<Dependency *>(correlation);
  }
};

class ZelRelationship::Condition::Factory : public ZelConfig::Object::Factory, public ZelTrigger::Correlation::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("RelationshipCondition", dictionary, &cv_pConfigFactory) {
    cv_pFactory = this;
  }
  ~Factory() override {
    if (cv_pFactory == this) cv_pFactory = nullptr;
  }
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Condition *>(object); }
  void deleteCorrelation(ZelTrigger::Correlation *correlation) override {
    delete static_cast<Condition *>(correlation);
  }
};
