#pragma once
// A correlation is the engine's rule: an expression of operators over variables whose
// result it writes into a result variable of every resource it evaluates. Changes of the
// variables it reads queue the resource; the evaluation loop evaluates queued
// correlations by rank.
#include <cstdint>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelAddressQueue.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/model/ZelTrigger.h"

class ZelStructure;

class ZelTrigger::Correlation : public ZelTrigger::Action::Owner,
                                public ZelDependentOn<ZelTrigger>,
                                public ZelVariable::Dependent,
                                public ZelListFor<ZelStructure, ZelTrigger::Correlation>::Element {
 public:
  enum StateModel : std::uint32_t { twoStateCorrelation = 0, threeStateCorrelation = 1, numericCorrelation = 2 };
  enum Operation : std::uint32_t {
    opElement = 0, opLesser = 1, opLesserEquals = 2, opEquals = 3, opGreaterEquals = 4, opGreater = 5,
    opInvalidBoolean = 6,
    opNumeric = 256, opPlus = 256, opMinus = 257, opTimes = 258, opDivide = 259, opMax = 260, opMin = 261,
    opUnion = 262, opIntersect = 263, opSet = 264, opInvalidNumeric = 265
  };
  // Attribute word of an operator: bit 0 joins it by AND (else OR) to the one before, bit 1
  // negates it, bits 8-31 hold the operation.
  static constexpr std::uint32_t attrAnd = 1;
  static constexpr std::uint32_t attrNot = 2;
  static constexpr std::uint32_t attrCloseCompound = 0xFFFFFFFF;
  static constexpr std::uint32_t cv_uRootAttr = 0x10800;
  static constexpr std::uint32_t cv_uNumOfRanks = 16;

  class Factory;
  class Operator;
  class LocalOperator;
  class GlobalOperator;
  class CompoundOperator;

  using TriggerSet = ZelGlobPoolPtrSet<ZelTrigger *, ZelPart::Structure, 8, 4, 8, 4>;
  using HandleSet = ZelGlobPoolPtrSet<ZelImmStr::Handle *, ZelPart::Structure, 8, 4, 8, 4>;

  // The result variable is the prefix followed by the id, or the id without a prefix.
  Correlation(ZelTrigger *trigger, ZelImmStr::Handle *id, const char *variablePrefix, StateModel stateModel,
              std::uint32_t evaluationRank);
  ~Correlation() override;

  virtual Factory *getCorrelationFactory() const = 0;
  virtual void evaluate(ZelResource *resource);
  virtual void resetVariables(ZelResource *resource);
  virtual void resourceDeleted(ZelResource *) {}
  virtual bool isRelationshipCondition() const { return false; }
  virtual bool isEvaluationRequired(ZelResource *resource) = 0;

  // Builds the expression: with neither text and an operation other than opSet, opens a
  // nested compound and returns it; otherwise adds a local or global operator and returns
  // the compound it went to. Null compound: the root.
  CompoundOperator *addOperator(std::uint32_t attr, const char *leftText, const char *rightText,
                                std::uint32_t constant, CompoundOperator *compound);
  CompoundOperator &getRootOperator() { return *iv_pCompoundOperator; }

  void addRequiredTrigger(const char *name);
  void addRequiredTrigger(ZelImmStr::Handle *name);
  void cleanupRequiredTriggers();
  void linkRequiredTriggers(ZelResource *resource);
  void unlinkRequiredTriggers(ZelResource *resource);
  const TriggerSet &getRequiredTriggers() const { return iv_collOfRequiredTriggers; }

  void addForEvaluation(ZelResource *resource) {
    if (iv_fAddedForGlobalEvaluation || !iv_collForEvaluation.add(resource)) return;
    if (iv_collForEvaluation.numberOfElements() == 1) startLocalEvaluation();
  }
  bool removeFromEvaluation(ZelResource *resource, bool deleted);
  bool addedForEvaluation(ZelResource *resource) const { return iv_collForEvaluation.contains(resource); }
  bool isEvaluationPending(ZelResource *resource) const {
    return iv_fAddedForGlobalEvaluation || addedForEvaluation(resource);
  }
  void resetEvaluation();
  // The evaluation loop's entry: all resources when queued globally, else the queued ones.
  void evaluate();

  void setEvaluationRank(std::uint32_t rank);
  std::uint32_t getEvaluationRank() const { return iv_uEvaluationRank; }
  StateModel getStateModel() const { return iv_stateModel; }
  void setStateModel(StateModel stateModel) { iv_stateModel = stateModel; }
  const ZelImmStr &getId() const { return iv_strId; }
  ZelTrigger *getTrigger() const { return iv_pTrigger; }
  ZelImmStr::Handle *getVariable() const { return iv_strVariable.getHandle(); }
  bool isBroken() const { return iv_uNumOfBrokenVarDependencies != 0; }
  void countBrokenDependencies(int delta) { iv_uNumOfBrokenVarDependencies += static_cast<std::uint32_t>(delta); }
  bool addedForGlobalEvaluation() const { return iv_fAddedForGlobalEvaluation; }
  void setAddedForGlobalEvaluation(bool added) { iv_fAddedForGlobalEvaluation = added; }

  void variableChanged(ZelVariable::ChangeDescriptor *descriptor) override { takeChange(*descriptor); }
  // A variable the expression reads changed: the rule is queued for every resource when
  // the change is of no resource or of one the expression names, else for the changed
  // resource when isRequired says that the rule evaluates it. The triggers call it
  // directly, with the test of their kind of rule.
  template <class IsRequired>
  void takeChange(const ZelVariable::ChangeDescriptor &descriptor, IsRequired isRequired) {
    if (isBroken()) return;
    ZelResource *resource = descriptor.iv_pResource;
    if (resource == nullptr || (iv_fNamesResources && namesResource(resource)))
      queueGlobally();
    else if (isRequired(resource))
      addForEvaluation(resource);
  }
  void takeChange(const ZelVariable::ChangeDescriptor &descriptor) {
    takeChange(descriptor, [this](ZelResource *resource) {
      return iv_fEvaluationAlwaysRequired || isEvaluationRequired(resource);
    });
  }
  void breakDependency(ZelResource *resource) override;
  void restoreDependency(ZelResource *resource) override;
  void breakDependency(ZelTrigger *trigger) override;
  void restoreDependency(ZelTrigger *trigger) override;
  using ZelTrigger::Action::Owner::breakDependency;
  using ZelTrigger::Action::Owner::restoreDependency;

  // Index 0 for false, 1 for true and -1 for the three-state value before evaluation.
  void setHistoryMsg(int index, const char *text);
  void setHistoryMsg(int index, ZelImmStr::Handle *text);
  void resetHistoryMsg(int index) { setHistoryMsg(index, static_cast<ZelImmStr::Handle *>(nullptr)); }
  ZelImmStr::Handle *getHistoryMsg(std::uint32_t value) const {
    return value < 3 ? iv_strHistoryMsg[value].getHandle() : nullptr;
  }

  IString &buildExpression(IString &text) const;
  // Deletes the operator tree with deleteOperators; drops every dependency of the rule.
  void cleanup(bool deleteOperators);

  static std::int32_t getNumericEvaluationInitialValue(std::uint32_t operation);
  static const char *getMnemonic(std::uint32_t operation);

 protected:
  void requireEvaluationAlways() { iv_fEvaluationAlwaysRequired = true; }

 private:
  std::uint32_t slotOfIndex(int index) const;
  // The first resource queued: the rule enters the evaluation loop's list of its rank.
  void startLocalEvaluation();
  bool namesResource(const ZelResource *resource) const;
  void queueGlobally();
  // Takes the resource out of the queue, false when it was not queued.
  bool dequeue(ZelResource *resource) { return iv_collForEvaluation.remove(resource); }
  // The missing resources and triggers stop being waited for.
  void dropBrokenWaits();

  ZelImmStr iv_strId;
  ZelTrigger *iv_pTrigger;
  ZelImmStr iv_strVariable;
  StateModel iv_stateModel;
  std::uint32_t iv_uEvaluationRank;
  // The resources to evaluate, lowest address first.
  ZelAddressQueue<ZelResource> iv_collForEvaluation;
  CompoundOperator *iv_pCompoundOperator;
  ZelImmStr iv_strHistoryMsg[3];
  TriggerSet iv_collOfRequiredTriggers;
  HandleSet iv_collOfRequiredTriggerIds;
  bool iv_fAddedForGlobalEvaluation = false;
  // Whether an operator ever named a resource: a change of a variable then asks the
  // expression whether it names the changed resource.
  bool iv_fNamesResources = false;
  // Set by a kind of rule that evaluates every resource whose variables change: the change
  // then queues the resource without asking isEvaluationRequired.
  bool iv_fEvaluationAlwaysRequired = false;
  std::uint32_t iv_uNumOfBrokenTriDependencies = 0;
  std::uint32_t iv_uNumOfBrokenVarDependencies = 0;
};

class ZelTrigger::Correlation::Factory {
 public:
  virtual ~Factory() = default;
  virtual void deleteCorrelation(Correlation *correlation) = 0;
};
