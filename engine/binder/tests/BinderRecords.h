// Hand-built binder records for unit tests: resources in one array (as the engine entry
// hands them over), relationships linked as the engine entry links them.
#pragma once

#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderModel.h"
#include "engine/binder/BinderOptions.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace binder_test {

using namespace zelbind;

class BinderRecords {
 public:
  BinderRecords() { records_.reserve(CAPACITY); }
  ~BinderRecords() { free_binder_mem(); }
  BinderRecords(const BinderRecords &) = delete;
  BinderRecords &operator=(const BinderRecords &) = delete;

  resource_structure &add(const std::string &name, long nature, long observed = 0) {
    if (records_.size() == CAPACITY) throw std::length_error("too many test records");
    names_.push_back(name);
    resource_structure r{};
    r.name = names_.back().c_str();
    r.nature = nature;
    r.observed_status = observed;
    r.desired_status = 1;
    records_.push_back(r);
    return records_.back();
  }
  resource_structure &node(const std::string &name) { return add(name, NATURE_NODE); }
  resource_structure &fixed(const std::string &name, resource_structure &on, long observed = 0) {
    resource_structure &r = add(name, NATURE_FIXED | NATURE_FREE, observed);
    rel(r, on, REL_RUNS_ON);
    return r;
  }
  resource_structure &floating(const std::string &name, std::vector<resource_structure *> members) {
    resource_structure &r = add(name, NATURE_FLOATING | NATURE_FREE);
    for (resource_structure *m : members) rel(r, *m, REL_SELECT);
    return r;
  }
  resource_structure &group(const std::string &name, long policy = 0) { return add(name, NATURE_GROUP | policy); }

  // Links `from` to `to` as the engine entry does (newest first; members lose the free flag).
  relationship &rel(resource_structure &from, resource_structure &to, long reltype, long relcond = 0, long order = -1) {
    relationship *r = add_rel(&from, &to, reltype, relcond);
    if (!r) throw std::runtime_error("binder memory exhausted");
    r->order = order;
    if (reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER || reltype == REL_SELECT) to.nature &= ~NATURE_FREE;
    return *r;
  }

  resource_structure *array() { return records_.data(); }
  long count() const { return static_cast<long>(records_.size()); }

 private:
  static constexpr std::size_t CAPACITY = 1024;
  std::deque<std::string> names_;
  std::vector<resource_structure> records_;
};

}  // namespace binder_test

namespace binder_test {

// A discovered problem with its option tables built and contributions reset, as a solve pass
// starts it.
inline binding_problem *problem_with_options(resource_structure *first, long count) {
  binding_problem *bp = binder_discovery(first, count);
  if (!bp || !build_options(bp) || !setup_contributions(bp) || !reset_contributions(bp))
    throw std::runtime_error("problem set-up failed");
  return bp;
}

inline option_data *option_at(option_table *ot, const resource_structure &location) {
  for (option_data *od = ot ? ot->options : nullptr; od; od = od->next)
    if (od->location == &location) return od;
  return nullptr;
}

}  // namespace binder_test
