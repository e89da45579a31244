#pragma once
// The variables of a resource, indexed by name for the lookups, the commonest step of an
// evaluation, and sorted by their names' handles only for a walk. ZelResource.h includes
// this, so that every read of a variable has its lookup inline. The index keeps a copy of
// each variable's number beside it: the rules read numbers of many resources in turn, and
// the copy spares each read a second line, the variable's own. Variables come and go with
// every change of state (a variable of 0 and no text is dropped), so no sorted list is kept
// up to date beside the index.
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
  // The number of the variable of that name, 0 without one.
  std::uint32_t number(ZelImmStr::Handle *name) const {
    const std::uint32_t *number = index_.locatePayload(name);
    return number != nullptr ? *number : 0;
  }
  void add(Variable *variable) { index_.add(variable->getHandle(), variable, variable->getNumber()); }
  void remove(Variable *variable) { index_.remove(variable->getHandle()); }
  // Gives a variable of the collection a new number; every change of a held variable's
  // number goes through here.
  void setNumber(Variable *variable, std::uint32_t number) {
    variable->setNumber(number);
    *index_.locatePayload(variable->getHandle()) = number;
  }
  bool isEmpty() const { return index_.size() == 0; }

  // The variables in the order of their names' handles (compared, never subtracted), for
  // the walks, which are rare beside the lookups and writes.
  std::vector<Variable *> ordered() const {
    std::vector<Variable *> variables;
    variables.reserve(index_.size());
    index_.forEach([&variables](const ZelImmStr::Handle *, Variable *variable) { variables.push_back(variable); });
    std::sort(variables.begin(), variables.end(), byName);
    return variables;
  }
  // The variable first in that order; the collection is not empty.
  Variable *first() const {
    Variable *found = nullptr;
    index_.forEach([&found](const ZelImmStr::Handle *, Variable *variable) {
      if (found == nullptr || byName(variable, found)) found = variable;
    });
    return found;
  }

 private:
  static bool byName(const Variable *variable, const Variable *other) {
    return std::less<const ZelImmStr::Handle *>()(variable->getHandle(), other->getHandle());
  }

  // Names interned together, as a policy's are, are mostly read together by its rules.
  ZelPointerIndex<ZelImmStr::Handle, Variable, std::uint32_t, ZelIndexHome::nearby> index_;
};

inline ZelResource::Variable *ZelResource::locateVariable(ZelImmStr::Handle *name) const {
  return iv_pCollOfVariables != nullptr ? iv_pCollOfVariables->locate(name) : nullptr;
}

inline std::uint32_t ZelResource::getVariable(ZelImmStr::Handle *name) const {
  return iv_pCollOfVariables != nullptr ? iv_pCollOfVariables->number(name) : 0;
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
