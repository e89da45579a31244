#pragma once
// The variables of a resource, indexed by name for the lookups, the commonest step of an
// evaluation, and held in a list in no order, where each knows its place, so that adding
// and dropping one move no other; the walks, which are rare, put them in the order of their
// names' handles. ZelResource.h includes this, so that every read of a variable has its
// lookup inline.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPointerIndex.h"
#include "engine/model/ZelResource.h"

class ZelResource::CollOfVariables : public ZelGlobClassPool<ZelPart::Structure, CollOfVariables, 512>::Element {
 public:
  Variable *locate(ZelImmStr::Handle *name) const { return index_.locate(name); }
  void add(Variable *variable) {
    variable->setPlace(static_cast<std::uint32_t>(variables_.size()));
    variables_.push_back(variable);
    index_.add(variable->getHandle(), variable);
  }
  // The last variable of the list takes the place of the one taken out.
  void remove(Variable *variable) {
    index_.remove(variable->getHandle());
    Variable *last = variables_.back();
    variables_[variable->getPlace()] = last;
    last->setPlace(variable->getPlace());
    variables_.pop_back();
  }
  bool isEmpty() const { return variables_.empty(); }
  // The variables in the order of their names' handles (compared, never subtracted).
  std::vector<Variable *> ordered() const {
    std::vector<Variable *> variables = variables_;
    std::sort(variables.begin(), variables.end(), byName);
    return variables;
  }
  // The variable first in that order; the collection is not empty.
  Variable *first() const { return *std::min_element(variables_.begin(), variables_.end(), byName); }

 private:
  static bool byName(const Variable *variable, const Variable *other) {
    return std::less<const ZelImmStr::Handle *>()(variable->getHandle(), other->getHandle());
  }

  ZelPointerIndex<ZelImmStr::Handle, Variable> index_;
  std::vector<Variable *> variables_;
};

inline ZelResource::Variable *ZelResource::locateVariable(ZelImmStr::Handle *name) const {
  return iv_pCollOfVariables != nullptr ? iv_pCollOfVariables->locate(name) : nullptr;
}

inline std::uint32_t ZelResource::getVariable(ZelImmStr::Handle *name) const {
  const Variable *variable = locateVariable(name);
  return variable != nullptr ? variable->getNumber() : 0;
}

inline std::uint32_t ZelResource::getVariable(ZelImmStr::Handle *name, const ZelImmStr **text) const {
  const Variable *variable = locateVariable(name);
  if (text != nullptr) *text = variable != nullptr && variable->hasText() ? &variable->getText() : nullptr;
  return variable != nullptr ? variable->getNumber() : 0;
}

inline bool ZelResource::holdsValue(const Variable *variable, std::uint32_t number, ZelImmStr::Handle *text) {
  return variable != nullptr ? variable->getNumber() == number && variable->getText().getHandle() == text
                             : number == 0 && text == nullptr;
}

// Most writes find the value held already; they end here without a call.
inline void ZelResource::setVariable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text,
                                     Writer *writer) {
  Variable *variable = locateVariable(name);
  if (!holdsValue(variable, number, text)) changeVariable(variable, name, number, text, writer);
}
