// An engine stand-in for binder tests: resources with variables and named relationships,
// a binding collection, and a log of everything the binder writes back.
#pragma once

#include "engine/binder/BinderEngine.h"
#include "engine/binder/NameList.h"

#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Numbers and texts are separate maps, so a variable can have either one, both or none. Each link
// made by relate() is listed at both of its ends, under out at the source and under in at the
// target.
class ZelResource {
 public:
  explicit ZelResource(std::string id) : id_(std::move(id)) {}
  const char *id() const { return id_.c_str(); }

  std::map<std::string, long> numbers;
  std::map<std::string, std::string> texts;
  std::vector<std::pair<std::string, ZelResource *>> out;
  std::vector<std::pair<std::string, ZelResource *>> in;

 private:
  std::string id_;
};

namespace binder_test {

struct Write {
  std::string resource;
  std::string variable;
  long value;
};

// Tests set variables and links on the resources directly, the binder reads them through the
// overrides, and what it sends back lands in the public logs below. Values that a test sets
// directly are not logged, so writes holds only what went through setVariable.
class FakeBinderEngine : public zelbind::BinderEngine {
 public:
  ZelResource *add(const std::string &id) {
    if (ZelResource *r = find(id)) return r;
    // A deque does not move its elements when it grows at the end, so the pointers kept in byId_,
    // in links and in tests stay valid.
    resources_.emplace_back(id);
    byId_[id] = &resources_.back();
    return &resources_.back();
  }
  ZelResource *find(const std::string &id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }
  std::deque<ZelResource> &resources() { return resources_; }
  void relate(ZelResource *from, const std::string &name, ZelResource *to) {
    from->out.emplace_back(name, to);
    to->in.emplace_back(name, from);
  }

  std::size_t bindingCollectionSize() const override { return collection_.size(); }
  // The index must be below bindingCollectionSize(); it is not checked.
  ZelResource *bindingCollectionElement(std::size_t index) const override { return collection_[index]; }
  void addForBinding(ZelResource *res) override {
    // The set drops repeats while the vector keeps the order of first arrival: adding A, B, A
    // gives A, B.
    if (inCollection_.insert(res).second) collection_.push_back(res);
  }
  void clearBindingCollection() override {
    collection_.clear();
    inCollection_.clear();
  }
  const char *resourceId(ZelResource *res) const override { return res->id(); }
  ZelResource *locateResource(const char *name) const override {
    return find(name);
  }
  long getVariable(ZelResource *res, const char *variable) const override {
    auto it = res->numbers.find(variable);
    // A variable that was not set reads as 0, so a test needs to set only what differs from that.
    return it == res->numbers.end() ? 0 : it->second;
  }
  const char *getVariableText(ZelResource *res, const char *variable) const override {
    auto it = res->texts.find(variable);
    return it == res->texts.end() ? nullptr : it->second.c_str();
  }
  void setVariable(ZelResource *res, const char *variable, long value, const char *text) override {
    res->numbers[variable] = value;
    // A null text leaves an earlier text in place, while the number is replaced and the write
    // logged in any case.
    if (text) res->texts[variable] = text;
    writes.push_back({res->id(), variable, value});
  }
  const char *bindingStatusText(long status) const override { return statusName(status); }
  void forEachRelationshipPartner(ZelResource *res, zelbind::RelationshipDirection direction, const char *skipped,
                                  const PartnerCallback &callback) const override {
    // Any direction other than FORWARD walks the incoming links; a null skipped name leaves
    // nothing out.
    const auto &links = direction == zelbind::FORWARD ? res->out : res->in;
    for (const auto &[name, partner] : links)
      if (skipped == nullptr || name != skipped) callback(name.c_str(), partner);
  }
  ZelResource *runsOn(ZelResource *res) const override {
    for (const auto &[name, partner] : res->out)
      if (name == "RunsOn") return partner;
    return nullptr;
  }
  bool hasTolvaGroupExcludedNode(ZelResource *res, const char *nodeName) const override {
    // The first step needs a bind/HasMember link, and the climb then follows HasMember links to
    // outer groups. It ends at a match or at a group without a holder, so memberships must not
    // form a cycle.
    ZelResource *group = holder(res, "bind/HasMember");
    while (group) {
      if (zelbind::name_list_contains(getVariableText(group, zelbind::var::TolvaExcludeList), nodeName)) return true;
      group = holder(group, "HasMember");
    }
    return false;
  }
  void beginBinderRelationships() override { ++relationshipSessions; }
  void endBinderRelationships() override {}
  void addRelationship(ZelResource *from, const char *relName, ZelResource *to) override {
    created.push_back(std::string(from->id()) + " " + relName + " " + to->id());
  }
  void unbindRels(ZelResource *res) override { unbound.push_back(res->id()); }

  static const char *statusName(long status) {
    // Only exact values have a name: Unbound and Bound together, 0x3, give Mixed.
    switch (status) {
      case 0: return "None";
      case 0x1: return "Unbound";
      case 0x2: return "Bound";
      case 0x4: return "Unwanted";
      case 0x8: return "Unbindable";
      case 0x10: return "Sacrificed";
      case 0x20: return "Sacrifical";
      case 0x40: return "Waiting";
      case 0x10000000: return "Excluded";
      default: return "Mixed";
    }
  }

  std::vector<Write> writes;
  std::vector<std::string> created;
  std::vector<std::string> unbound;
  int relationshipSessions = 0;

 private:
  static ZelResource *holder(ZelResource *res, const std::string &relName) {
    // With several holders under that name, the first one related counts.
    for (const auto &[name, partner] : res->in)
      if (name == relName) return partner;
    return nullptr;
  }

  std::deque<ZelResource> resources_;
  std::unordered_map<std::string, ZelResource *> byId_;
  std::vector<ZelResource *> collection_;
  std::unordered_set<ZelResource *> inCollection_;
};

}  // namespace binder_test
