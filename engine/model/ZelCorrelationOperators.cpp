/*
 * Evaluates a rule's expression tree for one resource and keeps the operators' variable
 * dependencies in step. A boolean rule enters through the root compound's evaluate, which joins
 * results left to right; a numeric one through evaluateList, which passes an accumulator along the
 * operators. A local operator reads both sides from the evaluated resource, while a global one can
 * bind a side to a named resource. breakDependency and restoreDependency move such a side between
 * bound and missing and return how many sides changed, from which the rule knows whether it may
 * run.
 */
#include "engine/model/ZelCorrelationOperators.h"

#include <algorithm>

#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

namespace {

constexpr std::uint32_t cv_uDivisionByZero = 0x7FFFFFFF;

std::int32_t asSigned(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Signed 32-bit division truncating towards zero, in words: by 0 it gives 0x7FFFFFFF, and
// the smallest value by -1 wraps to itself instead of trapping.
std::uint32_t divide(std::uint32_t dividend, std::uint32_t divisor) {
  if (divisor == 0) return cv_uDivisionByZero;
  if (asSigned(divisor) == -1) return 0U - dividend;
  return static_cast<std::uint32_t>(asSigned(dividend) / asSigned(divisor));
}

// Words are compared as signed: of 0xFFFFFFFF and 1 the largest is 1, since the first reads as -1.
std::uint32_t largest(std::uint32_t a, std::uint32_t b) { return asSigned(a) < asSigned(b) ? b : a; }
std::uint32_t smallest(std::uint32_t a, std::uint32_t b) { return asSigned(b) < asSigned(a) ? b : a; }

}  // namespace

// Folds the finished value of a nested compound into the outer running value. A 0 counts here, so
// times 0 gives 0, unlike a right side of 0 in accumulateOperands. Comparisons leave the value as
// it was.
void ZelTrigger::Correlation::Operator::accumulate(std::uint32_t operation, std::uint32_t &a, std::uint32_t c) {
  switch (operation) {
    case opPlus: a += c; break;
    case opMinus: a -= c; break;
    case opTimes: a *= c; break;
    case opDivide: a = divide(a, c); break;
    case opMax: a = largest(a, c); break;
    case opMin: a = smallest(a, c); break;
    case opUnion: a |= c; break;
    case opIntersect: a &= c; break;
    case opSet: a = c; break;
    default: break;
  }
}

// Local operator.

inline std::uint32_t ZelTrigger::Correlation::LocalOperator::leftValue(ZelResource *resource) const {
  return iv_strLsVar.isNull() ? 0 : resource->getVariable(iv_strLsVar.getHandle());
}

// The constant counts only without a right variable; a variable holding 0 does not fall back to
// it.
inline std::uint32_t ZelTrigger::Correlation::LocalOperator::rightValue(ZelResource *resource) const {
  return iv_strRsVar.isNull() ? iv_uRsConst : resource->getVariable(iv_strRsVar.getHandle());
}

inline bool ZelTrigger::Correlation::LocalOperator::compare(std::int32_t left, std::int32_t right) const {
  switch (getOperation()) {
    // A mask test where one shared bit is enough: 6 against 2 holds, 4 against 3 does not. A mask
    // of 0 can share no bit and asks for a left value of 0 instead.
    case opElement: return right == 0 ? left == 0 : (left & right) != 0;
    case opLesser: return left < right;
    case opLesserEquals: return left <= right;
    case opEquals: return left == right;
    case opGreaterEquals: return left >= right;
    case opGreater: return left > right;
    default: return false;
  }
}

// Folds both sides into the running value at once. For times, divide and intersect a right value
// of 0 counts as absent, be it constant or variable: 20 divided by sides 2 and 3 gives 20 / 5 = 4,
// by 2 and 0 gives 10. Max and min do count a right 0. Set takes the left value unless it is 0,
// then the right one, so a constant can serve as default.
inline void ZelTrigger::Correlation::LocalOperator::accumulateOperands(std::uint32_t l, std::uint32_t r,
                                                                std::uint32_t &a) const {
  switch (getOperation()) {
    case opPlus: a += l + r; break;
    case opMinus: a -= l + r; break;
    case opTimes: a = r != 0 ? a * l * r : a * l; break;
    case opDivide: a = divide(a, r != 0 ? l + r : l); break;
    case opMax: a = largest(a, largest(l, r)); break;
    case opMin: a = smallest(a, smallest(l, r)); break;
    case opUnion: a |= l | r; break;
    case opIntersect: a = r != 0 ? a & l & r : a & l; break;
    case opSet: a = l != 0 ? l : r; break;
    default: break;
  }
}

inline bool ZelTrigger::Correlation::LocalOperator::test(ZelResource *left, ZelResource *right) const {
  // Read in a statement of its own because C++ does not fix the order in which arguments are
  // evaluated.
  const std::uint32_t leftOperand = leftValue(left);
  return compare(asSigned(leftOperand), asSigned(rightValue(right)));
}

inline void ZelTrigger::Correlation::LocalOperator::accumulateFrom(ZelResource *left, ZelResource *right,
                                                                   std::uint32_t &a) const {
  const std::uint32_t leftOperand = leftValue(left);
  accumulateOperands(leftOperand, rightValue(right), a);
}

bool ZelTrigger::Correlation::LocalOperator::evaluate(ZelResource *resource, Correlation *) {
  return test(resource, resource);
}

void ZelTrigger::Correlation::LocalOperator::evaluate(ZelResource *resource, Correlation *, std::uint32_t &a) {
  accumulateFrom(resource, resource, a);
}

// A variable on both sides is registered twice and cleanupDependencies removes it twice, so the
// two methods have to mirror each other.
void ZelTrigger::Correlation::LocalOperator::setupDependencies(Correlation *correlation) {
  if (!iv_strLsVar.isNull()) correlation->getTrigger()->addDependency(iv_strLsVar.getHandle(), correlation);
  if (!iv_strRsVar.isNull()) correlation->getTrigger()->addDependency(iv_strRsVar.getHandle(), correlation);
}

void ZelTrigger::Correlation::LocalOperator::cleanupDependencies(Correlation *correlation) {
  if (!iv_strLsVar.isNull()) correlation->getTrigger()->removeDependency(iv_strLsVar.getHandle(), correlation);
  if (!iv_strRsVar.isNull()) correlation->getTrigger()->removeDependency(iv_strRsVar.getHandle(), correlation);
}

// A constant of 0 shows as NULL and 16 as 0x10; d2x is given the number as text.
void ZelTrigger::Correlation::LocalOperator::buildRightSide(IString &text) const {
  if (!iv_strRsVar.isNull()) {
    text += iv_strRsVar.getText();
  } else if (iv_uRsConst != 0) {
    text += "0x";
    text += IString::d2x(IString(static_cast<unsigned long>(iv_uRsConst)));
  } else {
    text += "NULL";
  }
}

void ZelTrigger::Correlation::LocalOperator::buildExpression(IString &text) const {
  text += iv_strLsVar.getText();
  text += getMnemonic(getOperation());
  buildRightSide(text);
  text += " } ";
}

// Global operator.

ZelTrigger::Correlation::GlobalOperator::GlobalOperator(std::uint32_t attr, ZelImmStr::Handle *leftVariable,
                                                        ZelResource *leftResource, ZelImmStr::Handle *leftMissingId,
                                                        ZelImmStr::Handle *rightVariable,
                                                        ZelResource *rightResource,
                                                        ZelImmStr::Handle *rightMissingId, std::uint32_t rightConstant)
    : LocalOperator(attr, leftVariable, rightVariable, rightConstant, Kind::global),
      iv_pLsResource(leftResource),
      iv_pRsResource(rightResource),
      iv_strLsResourceId(leftMissingId),
      iv_strRsResourceId(rightMissingId) {}

// Lets both sides share the code below. breakDependency and restoreDependency write through the
// result, so it has to refer to the operator's own fields.
ZelTrigger::Correlation::GlobalOperator::Side ZelTrigger::Correlation::GlobalOperator::side(int index) {
  if (index == 0) return {iv_strLsVar, iv_pLsResource, iv_strLsResourceId};
  return {iv_strRsVar, iv_pRsResource, iv_strRsResourceId};
}

bool ZelTrigger::Correlation::GlobalOperator::evaluate(ZelResource *resource, Correlation *) {
  return test(leftResource(resource), rightResource(resource));
}

void ZelTrigger::Correlation::GlobalOperator::evaluate(ZelResource *resource, Correlation *, std::uint32_t &a) {
  accumulateFrom(leftResource(resource), rightResource(resource), a);
}

// A variable is registered with the resource its side names, or with the trigger when it names
// none. While the named resource is missing nothing is registered; restoreDependency does that
// later.
void ZelTrigger::Correlation::GlobalOperator::setupSide(Correlation *correlation, int index) {
  Side s = side(index);
  if (s.variable.isNull()) return;
  if (s.resource != nullptr)
    s.resource->addDependency(s.variable.getHandle(), correlation);
  else if (s.missingId.isNull())
    correlation->getTrigger()->addDependency(s.variable.getHandle(), correlation);
}

// Mirrors setupSide: a missing side has nothing to remove, as breakDependency already did it.
void ZelTrigger::Correlation::GlobalOperator::cleanupSide(Correlation *correlation, int index) {
  Side s = side(index);
  if (s.variable.isNull()) return;
  if (s.resource != nullptr)
    s.resource->removeDependency(s.variable.getHandle(), correlation);
  else if (s.missingId.isNull())
    correlation->getTrigger()->removeDependency(s.variable.getHandle(), correlation);
}

void ZelTrigger::Correlation::GlobalOperator::setupDependencies(Correlation *correlation) {
  setupSide(correlation, 0);
  setupSide(correlation, 1);
}

void ZelTrigger::Correlation::GlobalOperator::cleanupDependencies(Correlation *correlation) {
  cleanupSide(correlation, 0);
  cleanupSide(correlation, 1);
}

// Both sides are checked because one operator can name the resource twice, which returns 2. The id
// replaces the pointer so that restoreDependency can recognise the resource when it comes back.
int ZelTrigger::Correlation::GlobalOperator::breakDependency(Correlation *correlation, ZelResource *resource) {
  int broken = 0;
  for (int index = 0; index < 2; ++index) {
    Side s = side(index);
    if (s.resource != resource) continue;
    if (!s.variable.isNull()) resource->removeDependency(s.variable.getHandle(), correlation);
    s.missingId = resource->getId();
    s.resource = nullptr;
    ++broken;
  }
  return broken;
}

// Matches by id, as the pointer was dropped when the side broke. A side waits by id or is bound by
// pointer, not both, so the id is cleared as the resource is set.
int ZelTrigger::Correlation::GlobalOperator::restoreDependency(Correlation *correlation, ZelResource *resource) {
  int restored = 0;
  for (int index = 0; index < 2; ++index) {
    Side s = side(index);
    if (s.missingId.isNull() || s.missingId != resource->getId()) continue;
    s.missingId.setToNull();
    s.resource = resource;
    if (!s.variable.isNull()) resource->addDependency(s.variable.getHandle(), correlation);
    ++restored;
  }
  return restored;
}

// Gives v for a plain variable, v@r for one of resource r, and v@BROKEN< r > while r is missing.
void ZelTrigger::Correlation::GlobalOperator::buildSide(IString &text, const ZelImmStr &variable,
                                                        const ZelResource *resource, const ZelImmStr &missingId) {
  text += variable.getText();
  if (resource != nullptr) {
    text += "@";
    text += resource->getId().getText();
  } else if (!missingId.isNull()) {
    text += "@BROKEN< ";
    text += missingId.getText();
    text += " >";
  }
}

void ZelTrigger::Correlation::GlobalOperator::buildExpression(IString &text) const {
  buildSide(text, iv_strLsVar, iv_pLsResource, iv_strLsResourceId);
  text += getMnemonic(getOperation());
  if (iv_strRsVar.isNull())
    buildRightSide(text);
  else
    buildSide(text, iv_strRsVar, iv_pRsResource, iv_strRsResourceId);
  text += " } ";
}

// Compound operator.

ZelTrigger::Correlation::CompoundOperator::~CompoundOperator() { deleteOperators(); }

// The loop ends only if a deleted operator leaves the list. Nothing is unregistered here, so
// cleanupDependencies has to run first, as Correlation::cleanup sees to.
void ZelTrigger::Correlation::CompoundOperator::deleteOperators() {
  while (Operator *op = iv_collOfOperators.getFirstElement()) delete op;
}

// The loops evaluate local, global and compound operators in place and ask any other kind
// through its virtual evaluate.
bool ZelTrigger::Correlation::CompoundOperator::evaluate(ZelResource *resource, Correlation *correlation) {
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  bool result = false;
  // An empty compound is false; when it is nested, the outer loop can still negate that.
  if (!cursor.setToFirst()) return result;
  for (;;) {
    Operator *op = cursor.element();
    // The casts are unchecked, so getKind has to match the operator's real class.
    switch (op->getKind()) {
      case Kind::local:
        result = static_cast<const LocalOperator *>(op)->test(resource, resource);
        break;
      case Kind::global: {
        const auto *global = static_cast<const GlobalOperator *>(op);
        result = global->test(global->leftResource(resource), global->rightResource(resource));
        break;
      }
      case Kind::compound:
        result = static_cast<CompoundOperator *>(op)->evaluate(resource, correlation);
        break;
      case Kind::other:
        result = op->evaluate(resource, correlation);
        break;
    }
    result = result != op->isNegated();
    // Short-circuit left to right: a true result skips what is joined by OR, a false one
    // what is joined by AND.
    do {
      // AND has no precedence over OR: A OR B AND C reads as (A OR B) AND C. With A true, B is
      // skipped, but C is joined by AND and still evaluated, so a false C makes the whole false.
      // If all the rest is skipped, the last result stands.
      if (!cursor.setToNext()) return result;
    } while (cursor.element()->isJoinedByAnd() != result);
  }
}

// The start value comes from this compound's operation, while the operators inside fold with their
// own, in list order; AND and NOT bits play no part. From a start of 0, plus with sides 4 and 3
// gives 7, and times with 2 and 0 then gives 14.
std::uint32_t ZelTrigger::Correlation::CompoundOperator::evaluateList(ZelResource *resource,
                                                                      Correlation *correlation) {
  auto accumulator = static_cast<std::uint32_t>(getNumericEvaluationInitialValue(getOperation()));
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    Operator *op = cursor.element();
    switch (op->getKind()) {
      case Kind::local:
        static_cast<const LocalOperator *>(op)->accumulateFrom(resource, resource, accumulator);
        break;
      case Kind::global: {
        const auto *global = static_cast<const GlobalOperator *>(op);
        global->accumulateFrom(global->leftResource(resource), global->rightResource(resource), accumulator);
        break;
      }
      case Kind::compound:
        static_cast<CompoundOperator *>(op)->evaluate(resource, correlation, accumulator);
        break;
      case Kind::other:
        op->evaluate(resource, correlation, accumulator);
        break;
    }
  }
  return accumulator;
}

// The nested list is worked out from its own start value and then folded in as one operand: with
// 10 so far, a minus compound holding plus with 4 and 3 gives 10 - 7 = 3.
void ZelTrigger::Correlation::CompoundOperator::evaluate(ZelResource *resource, Correlation *correlation,
                                                         std::uint32_t &a) {
  accumulate(getOperation(), a, evaluateList(resource, correlation));
}

void ZelTrigger::Correlation::CompoundOperator::setupDependencies(Correlation *correlation) {
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->setupDependencies(correlation);
}

void ZelTrigger::Correlation::CompoundOperator::cleanupDependencies(Correlation *correlation) {
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    cursor.element()->cleanupDependencies(correlation);
}

// Does not stop at the first hit: several operators can name the resource, and the rule's count of
// missing sides needs the full sum.
int ZelTrigger::Correlation::CompoundOperator::breakDependency(Correlation *correlation, ZelResource *resource) {
  int broken = 0;
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    broken += cursor.element()->breakDependency(correlation, resource);
  return broken;
}

int ZelTrigger::Correlation::CompoundOperator::restoreDependency(Correlation *correlation, ZelResource *resource) {
  int restored = 0;
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    restored += cursor.element()->restoreDependency(correlation, resource);
  return restored;
}

// The first operator's join word is left out, as nothing stands before it. A root reads like ( v
// == { 0x10 } OR NOT w == { NULL } ), and only a nested compound adds a blank after its closing
// bracket.
void ZelTrigger::Correlation::CompoundOperator::buildExpression(IString &text) const {
  text += "( ";
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (bool first = cursor.setToFirst(); cursor.isValid(); cursor.setToNext(), first = false) {
    const Operator *op = cursor.element();
    if (!first) text += op->isJoinedByAnd() ? "AND " : "OR ";
    if (op->isNegated()) text += "NOT ";
    op->buildExpression(text);
  }
  text += iv_pOuterCompoundOperator != nullptr ? ") " : ")";
}

// One hit is enough here, unlike in breakDependency: the rule only needs to know whether a change
// of this resource concerns every resource it evaluates.
bool ZelTrigger::Correlation::CompoundOperator::namesResource(const ZelResource *resource) const {
  ZelListFor<CompoundOperator, Operator>::Cursor cursor(iv_collOfOperators);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (cursor.element()->namesResource(resource)) return true;
  return false;
}
