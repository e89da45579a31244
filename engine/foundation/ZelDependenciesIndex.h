#pragma once
// The dependents of each name, for registries that are read far more often than changed:
// a lookup by the name's handle through a hash index, and each name's dependents in one
// array, in address order (the order of ZelDependencies' records). A name without
// dependents has no record; a record holds one use of its name.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelPointerIndex.h"

template <class Dependent>
class ZelDependenciesIndex {
 public:
  using Dependents = std::vector<Dependent *>;

  ZelDependenciesIndex() = default;
  ZelDependenciesIndex(const ZelDependenciesIndex &) = delete;
  ZelDependenciesIndex &operator=(const ZelDependenciesIndex &) = delete;

  // Registers the dependent under the name; nothing changes when it is there already.
  void add(ZelImmStr::Handle *name, Dependent *dependent) {
    Record *record = iv_index.locate(name);
    if (record == nullptr) {
      iv_records.push_back(std::make_unique<Record>(name, iv_records.size()));
      record = iv_records.back().get();
      iv_index.add(name, record);
    }
    Dependents &dependents = record->dependents;
    const auto at = position(dependents, dependent);
    if (at == dependents.end() || *at != dependent) dependents.insert(at, dependent);
  }

  // Unregisters the dependent from the name; 1 when it was registered there.
  int remove(ZelImmStr::Handle *name, Dependent *dependent) {
    Record *record = iv_index.locate(name);
    if (record == nullptr) return 0;
    Dependents &dependents = record->dependents;
    const auto at = position(dependents, dependent);
    if (at == dependents.end() || *at != dependent) return 0;
    dependents.erase(at);
    if (dependents.empty()) drop(record);
    return 1;
  }

  // The dependents of the name in address order, or null when it has none.
  const Dependents *locate(ZelImmStr::Handle *name) const {
    const Record *record = iv_index.locate(name);
    return record != nullptr ? &record->dependents : nullptr;
  }
  bool isEmpty() const { return iv_records.empty(); }

 private:
  struct Record {
    Record(ZelImmStr::Handle *handle, std::size_t place) : name(handle), slot(place) {}
    ZelImmStr name;
    std::size_t slot;  // in iv_records
    Dependents dependents;
  };

  static typename Dependents::iterator position(Dependents &dependents, Dependent *dependent) {
    return std::lower_bound(dependents.begin(), dependents.end(), dependent, std::less<Dependent *>());
  }

  void drop(Record *record) {
    iv_index.remove(record->name.getHandle());
    const std::size_t slot = record->slot;
    if (slot + 1 != iv_records.size()) {
      iv_records[slot] = std::move(iv_records.back());
      iv_records[slot]->slot = slot;
    }
    iv_records.pop_back();
  }

  ZelPointerIndex<ZelImmStr::Handle, Record> iv_index;
  std::vector<std::unique_ptr<Record>> iv_records;
};
