#pragma once
// The variables of a resource, in the order of their names' handles for the walks, and
// indexed by name for the lookups, the commonest step of an evaluation. ZelResource.h
// includes this, so that every read of a variable has its lookup inline.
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
  void add(Variable *variable) {
    ZelImmStr::Handle *name = variable->getHandle();
    entries_.insert(position(name), {name, variable});
    index_.add(name, variable);
  }
  void remove(Variable *variable) {
    ZelImmStr::Handle *name = variable->getHandle();
    index_.remove(name);
    entries_.erase(position(name));
  }
  const Entries &entries() const { return entries_; }
  bool isEmpty() const { return entries_.empty(); }

 private:
  // The first entry whose name does not sort before `name` (handles are compared, never
  // subtracted).
  Entries::iterator position(ZelImmStr::Handle *name) {
    return std::lower_bound(entries_.begin(), entries_.end(), name, [](const Entry &entry, ZelImmStr::Handle *key) {
      return std::less<const ZelImmStr::Handle *>()(entry.name, key);
    });
  }

  ZelPointerIndex<ZelImmStr::Handle, Variable> index_;
  Entries entries_;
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
