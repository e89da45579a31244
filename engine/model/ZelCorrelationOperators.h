#pragma once
// The operators of a correlation's expression: local operators over variables of the
// evaluated resource, global operators over variables of named resources, and compound
// operators that join a list of operators by AND and OR. Arithmetic is 32-bit with
// wrap-around done in unsigned words, so no value traps.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/model/ZelCorrelation.h"

class ZelTrigger::Correlation::Operator
    : public ZelListFor<ZelTrigger::Correlation::CompoundOperator, ZelTrigger::Correlation::Operator>::Element {
 public:
  // What a compound evaluates in its own loop, without a virtual call; it asks any other
  // operator. A class derived from a local operator is evaluated as one.
  enum class Kind : std::uint8_t { other, local, global, compound };

  explicit Operator(std::uint32_t attr) : iv_uAttr(attr) {}

  std::uint32_t getAttr() const { return iv_uAttr; }
  std::uint32_t getOperation() const { return iv_uAttr >> 8; }
  void setOperation(std::uint32_t operation) { iv_uAttr = (iv_uAttr & 0xFF) | (operation << 8); }
  bool isJoinedByAnd() const { return (iv_uAttr & attrAnd) != 0; }
  bool isNegated() const { return (iv_uAttr & attrNot) != 0; }
  Kind getKind() const { return iv_kind; }

  virtual bool evaluate(ZelResource *resource, Correlation *correlation) = 0;
  virtual void evaluate(ZelResource *resource, Correlation *correlation, std::uint32_t &accumulator) = 0;
  virtual void setupDependencies(Correlation *correlation) = 0;
  virtual void cleanupDependencies(Correlation *correlation) = 0;
  // The named resource goes away or comes back; the count of missing resources changes.
  virtual int breakDependency(Correlation *correlation, ZelResource *resource) = 0;
  virtual int restoreDependency(Correlation *correlation, ZelResource *resource) = 0;
  virtual void buildExpression(IString &text) const = 0;
  // Whether a side of the operator reads the variables of that named resource.
  virtual bool namesResource(const ZelResource *resource) const = 0;

  // Applies the operation to the accumulator with one operand, as a compound applies its
  // own accumulator to the enclosing one.
  static void accumulate(std::uint32_t operation, std::uint32_t &accumulator, std::uint32_t operand);

 protected:
  Operator(std::uint32_t attr, Kind kind) : iv_uAttr(attr), iv_kind(kind) {}

 private:
  std::uint32_t iv_uAttr;
  Kind iv_kind = Kind::other;
};

class ZelTrigger::Correlation::LocalOperator
    : public ZelTrigger::Correlation::Operator,
      public ZelGlobClassPool<ZelPart::Structure, ZelTrigger::Correlation::LocalOperator, 64>::Element {
 public:
  using ZelGlobClassPool<ZelPart::Structure, LocalOperator, 64>::Element::operator new;
  using ZelGlobClassPool<ZelPart::Structure, LocalOperator, 64>::Element::operator delete;

  LocalOperator(std::uint32_t attr, ZelImmStr::Handle *leftVariable, ZelImmStr::Handle *rightVariable,
                std::uint32_t rightConstant)
      : LocalOperator(attr, leftVariable, rightVariable, rightConstant, Kind::local) {}

  // The operation on the left side read from one resource and the right side from another
  // (both the evaluated one, unless a side names its own).
  bool test(ZelResource *left, ZelResource *right) const;
  void accumulateFrom(ZelResource *left, ZelResource *right, std::uint32_t &accumulator) const;

  bool evaluate(ZelResource *resource, Correlation *correlation) override;
  void evaluate(ZelResource *resource, Correlation *correlation, std::uint32_t &accumulator) override;
  void setupDependencies(Correlation *correlation) override;
  void cleanupDependencies(Correlation *correlation) override;
  int breakDependency(Correlation *, ZelResource *) override { return 0; }
  int restoreDependency(Correlation *, ZelResource *) override { return 0; }
  void buildExpression(IString &text) const override;
  bool namesResource(const ZelResource *) const override { return false; }

 protected:
  LocalOperator(std::uint32_t attr, ZelImmStr::Handle *leftVariable, ZelImmStr::Handle *rightVariable,
                std::uint32_t rightConstant, Kind kind)
      : Operator(attr, kind), iv_strLsVar(leftVariable), iv_strRsVar(rightVariable), iv_uRsConst(rightConstant) {}

  // The boolean and numeric rules on the two operand values.
  bool compare(std::int32_t left, std::int32_t right) const;
  void accumulateOperands(std::uint32_t left, std::uint32_t right, std::uint32_t &accumulator) const;
  std::uint32_t leftValue(ZelResource *resource) const;
  std::uint32_t rightValue(ZelResource *resource) const;
  void buildRightSide(IString &text) const;

  ZelImmStr iv_strLsVar;
  ZelImmStr iv_strRsVar;
  std::uint32_t iv_uRsConst;
};

class ZelTrigger::Correlation::GlobalOperator final
    : public ZelTrigger::Correlation::LocalOperator,
      public ZelGlobClassPool<ZelPart::Structure, ZelTrigger::Correlation::GlobalOperator, 64>::Element {
 public:
  using ZelGlobClassPool<ZelPart::Structure, GlobalOperator, 64>::Element::operator new;
  using ZelGlobClassPool<ZelPart::Structure, GlobalOperator, 64>::Element::operator delete;

  // A side names a resource when it exists, else keeps its name as missing.
  GlobalOperator(std::uint32_t attr, ZelImmStr::Handle *leftVariable, ZelResource *leftResource,
                 ZelImmStr::Handle *leftMissingId, ZelImmStr::Handle *rightVariable, ZelResource *rightResource,
                 ZelImmStr::Handle *rightMissingId, std::uint32_t rightConstant);

  bool evaluate(ZelResource *resource, Correlation *correlation) override;
  void evaluate(ZelResource *resource, Correlation *correlation, std::uint32_t &accumulator) override;
  void setupDependencies(Correlation *correlation) override;
  void cleanupDependencies(Correlation *correlation) override;
  int breakDependency(Correlation *correlation, ZelResource *resource) override;
  int restoreDependency(Correlation *correlation, ZelResource *resource) override;
  void buildExpression(IString &text) const override;
  bool namesResource(const ZelResource *resource) const override {
    return resource == iv_pLsResource || resource == iv_pRsResource;
  }

  // The resources the sides read when the evaluated one is given.
  ZelResource *leftResource(ZelResource *evaluated) const {
    return iv_pLsResource != nullptr ? iv_pLsResource : evaluated;
  }
  ZelResource *rightResource(ZelResource *evaluated) const {
    return iv_pRsResource != nullptr ? iv_pRsResource : evaluated;
  }

  // How many sides name a missing resource.
  int numberOfMissingSides() const { return (iv_strLsResourceId.isNull() ? 0 : 1) + (iv_strRsResourceId.isNull() ? 0 : 1); }
  const ZelImmStr &getMissingId(int side) const { return side == 0 ? iv_strLsResourceId : iv_strRsResourceId; }

 private:
  struct Side {
    ZelImmStr &variable;
    ZelResource *&resource;
    ZelImmStr &missingId;
  };
  Side side(int index);
  void setupSide(Correlation *correlation, int index);
  void cleanupSide(Correlation *correlation, int index);
  static void buildSide(IString &text, const ZelImmStr &variable, const ZelResource *resource,
                        const ZelImmStr &missingId);

  ZelResource *iv_pLsResource;
  ZelResource *iv_pRsResource;
  ZelImmStr iv_strLsResourceId;
  ZelImmStr iv_strRsResourceId;
};

class ZelTrigger::Correlation::CompoundOperator final
    : public ZelTrigger::Correlation::Operator,
      public ZelGlobClassPool<ZelPart::Structure, ZelTrigger::Correlation::CompoundOperator, 64>::Element {
 public:
  CompoundOperator(std::uint32_t attr, CompoundOperator *outer)
      : Operator(attr, Kind::compound), iv_pOuterCompoundOperator(outer) {
    if (outer != nullptr) outer->iv_collOfOperators.add(this);
  }
  // Deletes every operator of its list.
  ~CompoundOperator() override;

  void add(Operator *op) { iv_collOfOperators.add(op); }
  CompoundOperator *getOuterCompoundOperator() const { return iv_pOuterCompoundOperator; }
  bool isEmpty() const { return iv_collOfOperators.isEmpty(); }
  void deleteOperators();

  bool evaluate(ZelResource *resource, Correlation *correlation) override;
  void evaluate(ZelResource *resource, Correlation *correlation, std::uint32_t &accumulator) override;
  // The compound's own accumulator over its list, started at its operation's initial value.
  std::uint32_t evaluateList(ZelResource *resource, Correlation *correlation);
  void setupDependencies(Correlation *correlation) override;
  void cleanupDependencies(Correlation *correlation) override;
  int breakDependency(Correlation *correlation, ZelResource *resource) override;
  int restoreDependency(Correlation *correlation, ZelResource *resource) override;
  void buildExpression(IString &text) const override;
  bool namesResource(const ZelResource *resource) const override;

 private:
  ZelListFor<CompoundOperator, Operator> iv_collOfOperators;
  CompoundOperator *iv_pOuterCompoundOperator;
};
