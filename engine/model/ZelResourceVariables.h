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
  struct Entry {
    ZelImmStr::Handle *name;
    Variable *variable;
  };
  using Entries = std::vector<Entry>;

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
  Entries sorted() const {
    Entries entries;
    entries.reserve(index_.size());
    index_.forEach([&entries](const ZelImmStr::Handle *name, Variable *variable) {
      entries.push_back({const_cast<ZelImmStr::Handle *>(name), variable});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry &left, const Entry &right) {
      return std::less<const ZelImmStr::Handle *>()(left.name, right.name);
    });
    return entries;
  }
  // The variable whose name's handle comes first, or null.
  Variable *lowest() const {
    Variable *found = nullptr;
    index_.forEach([&found](const ZelImmStr::Handle *name, Variable *variable) {
      if (found == nullptr || std::less<const ZelImmStr::Handle *>()(name, found->getHandle())) found = variable;
    });
    return found;
  }

 private:
  ZelPointerIndex<ZelImmStr::Handle, Variable, std::uint32_t> index_;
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
