// Random builds, changes, undefines and observed node and constituent changes of one
// model; after each step every object's counts and validity must equal those of the same
// configuration built afresh in a model of its own. This is the test that finds count drift.
// The seed is printed; VEK_MODEL_SEED replays one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/model/tests/ModelFixture.h"

namespace {

// How a group's nodes are limited. NODE and EQU read SGroup::allowedOn, DEFAULT passes no object,
// and NONE is left behind when the chosen equivalency is undefined. No step draws NONE directly.
enum class Allow { DEFAULT, NODE, EQU, NONE };
// A step casts a number from 0 to 3 to this type, so the four values must stay contiguous from 0.
enum class Cls { APP, DB, NEEDS, FLOAT };

// A shadow object is known by its index. Undefining it clears `alive` and never erases the entry,
// so the parent, group, source and target indexes held elsewhere stay good.
struct SGroup {
  std::string name;
  int parent = -1;
  Allow allow = Allow::DEFAULT;
  int allowedOn = 0;  // node number or equivalency index
  bool error = false, alive = true;
};
struct SRes {
  std::string name;
  int group = -1;
  Cls cls = Cls::APP;
  uint32_t node = 0;             // fixed on it, 0 for none
  // Entry k matches Objects::parts[i][k] of the same resource i. A node may occur twice, once for
  // each constituent on it.
  std::vector<uint32_t> parts;   // the nodes of a floating resource's constituents
  bool error = false, alive = true;
};
// A relationship target: a resource, an equivalency or the resource standing for a group.
struct STarget {
  char kind;  // 'r', 'e' or 'g'
  int index;
  // Needed by std::find, which keeps targets unique, and by std::remove, which drops an undefined
  // object from the lists.
  bool operator==(const STarget &other) const { return kind == other.kind && index == other.index; }
};
// Undefining the source ends the relationship, while undefining a target only shortens `targets`,
// possibly to none.
struct SRel {
  std::string name;
  int source = -1;
  std::vector<STarget> targets;
  uint32_t kind = DEPENDSON;
  bool error = false, alive = true;
};
struct SEqu {
  std::string name;
  // Without duplicates and only nodes that are up: buildFresh looks each one up with at(), which
  // throws for a node that has left.
  std::vector<uint32_t> nodes;
  uint32_t minimum = 1;
  bool error = false, alive = true;
};

// The configuration as it should now be.
struct Shadow {
  // Ordered, so that the same draw picks the same node whenever a seed is replayed.
  std::set<uint32_t> up;
  std::vector<SGroup> groups;
  std::vector<SRes> resources;
  std::vector<SRel> relationships;
  std::vector<SEqu> equivalencies;
};

// The model objects of one world, by shadow index.
struct Objects {
  // Keyed by node number, unlike the vectors below. In those, the entry of an undefined object is
  // null in a fresh build but keeps its old pointer in the changed model, so test `alive` before
  // using one.
  std::map<uint32_t, Node *> nodes;
  std::vector<RG *> groups;
  std::vector<Resource *> resources;
  std::vector<std::vector<Resource *>> parts;
  std::vector<ManagedRelationship *> relationships;
  std::vector<Equivalency *> equivalencies;
};

ClassInfo &classOf(ModelWorld &w, Cls cls) {
  switch (cls) {
    case Cls::APP: return w.appClass;
    case Cls::DB: return w.dbClass;
    case Cls::NEEDS: return w.needsClass;
    default: return w.floatClass;
  }
}

// Null stands for both DEFAULT and NONE. A caller that may meet NONE has to set it apart itself,
// as buildFresh does with setAllowedNode.
ResBase *allowedOf(const SGroup &g, Objects &o) {
  switch (g.allow) {
    case Allow::NODE: return o.nodes.at(static_cast<uint32_t>(g.allowedOn));
    case Allow::EQU: return o.equivalencies.at(static_cast<size_t>(g.allowedOn));
    default: return nullptr;
  }
}

// A group is targeted through the resource that stands for it, not through the RG. The target must
// already be built, which is why relationships come last in buildFresh.
ResBase *targetOf(const STarget &t, Objects &o) {
  if (t.kind == 'r') return o.resources[static_cast<size_t>(t.index)];
  if (t.kind == 'e') return o.equivalencies[static_cast<size_t>(t.index)];
  return o.groups[static_cast<size_t>(t.index)]->getRGToRsrc(false);
}

// Builds a resource of the shadow into the world, with its type and constituents.
void buildResource(ModelWorld &w, Objects &o, const Shadow &s, size_t i) {
  const SRes &r = s.resources[i];
  // Node numbers start at 1, so 0 is free to mean that the resource is not fixed.
  Node *node = r.node != 0 ? o.nodes.at(r.node) : nullptr;
  o.resources[i] = w.resource(o.groups[static_cast<size_t>(r.group)], classOf(w, r.cls), node, r.error, nullptr,
                              r.name.c_str());
  if (r.cls != Cls::FLOAT) return;
  // The type is set before the first constituent is attached. The loop appends, so the caller must
  // provide an empty o.parts[i].
  o.resources[i]->setType(WQT_TYPE_FLOATING);
  for (uint32_t part : r.parts) o.parts[i].push_back(w.constituent(o.resources[i], o.nodes.at(part)));
}

// Creates the relationship without targets and then hands them over in one updTgts call. Steps and
// fresh builds share this path, so a difference in counts cannot come from two ways of building.
ManagedRelationship *buildRelationship(ModelWorld &w, Objects &o, const SRel &r) {
  ManagedRelationship *made = w.relationship(o.resources[static_cast<size_t>(r.source)], {}, r.kind, nullptr,
                                             r.error, r.name.c_str());
  ResList targets;
  for (const STarget &t : r.targets) targets.push_back(targetOf(t, o));
  if (!targets.empty()) made->updTgts(&targets);
  return made;
}

// The shadow built afresh.
void buildFresh(ModelWorld &w, Objects &o, const Shadow &s) {
  // The order follows the references: nodes, then equivalencies of them, groups that allow either,
  // nesting, resources in groups, and relationships between all of these.
  for (uint32_t n : s.up) {
    o.nodes[n] = w.newNode(n);
    NodeWorld::domain(o.nodes[n], CHG_ADD);
  }
  // Sized for dead entries too, so that index i means the same object in the shadow and in both
  // models.
  o.equivalencies.assign(s.equivalencies.size(), nullptr);
  for (size_t i = 0; i < s.equivalencies.size(); ++i) {
    const SEqu &e = s.equivalencies[i];
    if (!e.alive) continue;
    o.equivalencies[i] = w.equivalency(e.name.c_str(), {}, "VEK.PeerNode", e.minimum, e.error);
    for (uint32_t n : e.nodes) o.equivalencies[i]->updMbr(CHG_ADD, o.nodes.at(n), false, true);
  }
  o.groups.assign(s.groups.size(), nullptr);
  for (size_t i = 0; i < s.groups.size(); ++i) {
    const SGroup &g = s.groups[i];
    if (!g.alive) continue;
    o.groups[i] = w.group(g.name.c_str(), allowedOf(g, o), 0, nullptr, g.error);
    // Creation with a null allowed object gives the default, so the state after an undefined
    // equivalency needs this extra call.
    if (g.allow == Allow::NONE) o.groups[i]->setAllowedNode(nullptr, false);
  }
  // Nesting takes a second pass because a move can put a group under a later one: with g0 inside
  // g3, g3 does not exist yet when g0 is made.
  for (size_t i = 0; i < s.groups.size(); ++i)
    if (s.groups[i].alive && s.groups[i].parent >= 0)
      w.nest(o.groups[i], o.groups[static_cast<size_t>(s.groups[i].parent)]);
  o.resources.assign(s.resources.size(), nullptr);
  o.parts.assign(s.resources.size(), {});
  for (size_t i = 0; i < s.resources.size(); ++i)
    if (s.resources[i].alive) buildResource(w, o, s, i);
  o.relationships.assign(s.relationships.size(), nullptr);
  for (size_t i = 0; i < s.relationships.size(); ++i)
    if (s.relationships[i].alive) o.relationships[i] = buildRelationship(w, o, s.relationships[i]);
}

::testing::AssertionResult sameCounts(ResBase *changed, ResBase *fresh, const std::string &what) {
  // Both pointers must be non-null. A failure prints invalid count, member count and validity for
  // each side, such as "changed 1/2/0, afresh 0/2/1".
  if (changed->getInvalidCt() == fresh->getInvalidCt() && changed->getMemberCnt() == fresh->getMemberCnt() &&
      changed->isValid() == fresh->isValid())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": changed " << changed->getInvalidCt() << "/"
                                       << changed->getMemberCnt() << "/" << changed->isValid() << ", afresh "
                                       << fresh->getInvalidCt() << "/" << fresh->getMemberCnt() << "/"
                                       << fresh->isValid();
}

// Holds the shadow `s` and the changed model `a`. Each step must alter both in the same way, since
// compare() takes the shadow as the truth. The fixture is itself a ModelWorld, so the build
// helpers accept *this.
class Drift : public ModelFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  // Shadow steps, each applied to the model as its operations do it.
  int pick(size_t size) { return size == 0 ? -1 : static_cast<int>(random() % size); }
  // Gives the shadow index of a random live entry, or -1 when none is left; callers must test for
  // -1 before indexing.
  template <class T>
  int pickAlive(const std::vector<T> &items) {
    std::vector<int> alive;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].alive) alive.push_back(static_cast<int>(i));
    // The draw is a position among the live entries, mapped back to its index: with 0 and 3 alive,
    // position 1 gives 3.
    return alive.empty() ? -1 : alive[static_cast<size_t>(pick(alive.size()))];
  }
  // Returns 0 when no node is up, which callers take as "no node".
  uint32_t pickUp() {
    if (s.up.empty()) return 0;
    auto it = s.up.begin();
    std::advance(it, pick(s.up.size()));
    return *it;
  }
  // The remainder runs from 0 to 99, so chance(30) holds for 0 to 29.
  bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }
  // Falls back to DEFAULT when the drawn kind has nothing to point at. allowedOn may then keep an
  // old value, which allowedOf ignores for DEFAULT.
  void chooseAllowed(SGroup &g) {
    const int choice = static_cast<int>(random() % 3);
    g.allow = Allow::DEFAULT;
    if (choice == 1 && !s.up.empty()) g.allow = Allow::NODE, g.allowedOn = static_cast<int>(pickUp());
    const int e = pickAlive(s.equivalencies);
    if (choice == 2 && e >= 0) g.allow = Allow::EQU, g.allowedOn = e;
  }
  // Walks up the parents, counting a group as inside itself. It ends only because the parents form
  // no cycle, which the move step preserves by calling this first.
  bool inside(int group, int outer) {
    for (int g = group; g >= 0; g = s.groups[static_cast<size_t>(g)].parent)
      if (g == outer) return true;
    return false;
  }

  // What follows a resource's undefine: its relationships go, targets of it leave.
  void resourceGoes(int r) {
    s.resources[static_cast<size_t>(r)].alive = false;
    // A relationship from r dies with it; one that merely targets r lives on with a shorter list.
    for (SRel &rel : s.relationships) {
      if (!rel.alive) continue;
      if (rel.source == r) rel.alive = false;
      rel.targets.erase(std::remove(rel.targets.begin(), rel.targets.end(), STarget{'r', r}), rel.targets.end());
    }
  }
  // Recurses through the nesting: if g1 is in g0 and r2 in g1, groupGoes(0) calls groupGoes(1),
  // which calls resourceGoes(2). Relationships that targeted a lost group survive without it.
  void groupGoes(int g) {
    s.groups[static_cast<size_t>(g)].alive = false;
    for (size_t i = 0; i < s.groups.size(); ++i)
      if (s.groups[i].alive && s.groups[i].parent == g) groupGoes(static_cast<int>(i));
    for (size_t i = 0; i < s.resources.size(); ++i)
      if (s.resources[i].alive && s.resources[i].group == g) resourceGoes(static_cast<int>(i));
    for (SRel &rel : s.relationships)
      rel.targets.erase(std::remove(rel.targets.begin(), rel.targets.end(), STarget{'g', g}), rel.targets.end());
  }

  void note(const std::string &what) { history.push_back(what); }
  std::string recent() const {
    std::string text;
    // Starts at the sixth entry from the end, so 10 entries start at 4. The size is tested first
    // because the unsigned subtraction would wrap for a shorter history.
    for (size_t i = history.size() > 6 ? history.size() - 6 : 0; i < history.size(); ++i) text += "\n  " + history[i];
    return text;
  }

  // Performs one random operation on the model and on the shadow. When the picks find nothing
  // suitable, the step changes nothing and the comparison still runs.
  void step() {
    // Values 0 to 3 make groups and resources twice as likely as each other operation; 15 reaches
    // the default case.
    const unsigned op = random() % 16;
    note("op " + std::to_string(op));
    switch (op) {
      case 0:
      case 1: {  // a group, nested in another or at the top
        SGroup g;
        // The size before the push is the new index, so g7 in a failure message is s.groups[7].
        // Names are not reused, as entries are never erased.
        g.name = "g" + std::to_string(s.groups.size());
        chooseAllowed(g);
        // Picked before the new group is pushed, so a group cannot become its own parent.
        g.parent = chance(50) ? pickAlive(s.groups) : -1;
        g.error = chance(10);
        s.groups.push_back(g);
        note(g.name + " allowed " + std::to_string(static_cast<int>(g.allow)) + ":" + std::to_string(g.allowedOn) +
             " in " + std::to_string(g.parent) + (g.error ? " error" : ""));
        a.groups.push_back(group(g.name.c_str(), allowedOf(g, a), 0, nullptr, g.error));
        if (g.parent >= 0) nest(a.groups.back(), a.groups[static_cast<size_t>(g.parent)]);
        break;
      }
      case 2:
      case 3: {  // a resource
        const int g = pickAlive(s.groups);
        if (g < 0) break;
        SRes r;
        r.name = "r" + std::to_string(s.resources.size());
        r.group = g;
        r.cls = static_cast<Cls>(random() % 4);
        // Only a resource that is not floating can be fixed; a floating one gets its nodes through
        // constituents.
        r.node = r.cls != Cls::FLOAT && chance(50) ? pickUp() : 0;
        // Draws zero to two constituents, possibly both on one node.
        if (r.cls == Cls::FLOAT)
          for (int k = static_cast<int>(random() % 3); k > 0 && !s.up.empty(); --k) r.parts.push_back(pickUp());
        r.error = chance(10);
        // buildResource reads the shadow entry and writes into existing slots, so this push and
        // the two empty slots below must come before the call.
        s.resources.push_back(r);
        note(r.name + " class " + std::to_string(static_cast<int>(r.cls)) + " in g" + std::to_string(g) + " node " +
             std::to_string(r.node) + " parts " + std::to_string(r.parts.size()) + (r.error ? " error" : ""));
        a.resources.push_back(nullptr);
        a.parts.emplace_back();
        buildResource(*this, a, s, s.resources.size() - 1);
        break;
      }
      case 4: {  // a relationship
        const int source = pickAlive(s.resources);
        if (source < 0) break;
        SRel rel;
        rel.name = "rel" + std::to_string(s.relationships.size());
        rel.source = source;
        rel.kind = std::vector<uint32_t>{DEPENDSON, COLLOCATE, ANTICOLLOCATE}[random() % 3];
        // Up to two attempts. A rejected one is not repeated, so the list may end up shorter than
        // drawn, or empty.
        for (int k = static_cast<int>(random() % 3); k > 0; --k) {
          const int r = pickAlive(s.resources), e = pickAlive(s.equivalencies), g = pickAlive(s.groups);
          // Starts as a resource, which later lines may replace, the group last. With all three
          // kinds alive a group results in 20% of attempts, an equivalency in 24% (30% of the
          // other 80%) and a resource in 56%.
          STarget t{'r', r};
          if (chance(30) && e >= 0) t = {'e', e};
          if (chance(20) && g >= 0) t = {'g', g};
          // A resource must not be its own target; the line after this one drops duplicates.
          if (t.index < 0 || (t.kind == 'r' && t.index == source)) continue;
          if (std::find(rel.targets.begin(), rel.targets.end(), t) == rel.targets.end()) rel.targets.push_back(t);
        }
        rel.error = chance(10);
        {
          std::string targets;
          for (const STarget &t : rel.targets) targets += " " + std::string(1, t.kind) + std::to_string(t.index);
          note(rel.name + " kind " + std::to_string(rel.kind) + " from r" + std::to_string(source) + " to" + targets +
               (rel.error ? " error" : ""));
        }
        s.relationships.push_back(rel);
        a.relationships.push_back(buildRelationship(*this, a, rel));
        break;
      }
      case 5: {  // an equivalency of nodes
        SEqu e;
        e.name = "e" + std::to_string(s.equivalencies.size());
        for (uint32_t n : s.up)
          if (chance(50)) e.nodes.push_back(n);
        // One or two, whatever the number of members, so an equivalency may begin with fewer nodes
        // than its minimum.
        e.minimum = 1 + random() % 2;
        s.equivalencies.push_back(e);
        // Created empty and filled one member at a time through updMbr, exactly as buildFresh
        // does.
        a.equivalencies.push_back(equivalency(e.name.c_str(), {}, "VEK.PeerNode", e.minimum));
        for (uint32_t n : e.nodes) a.equivalencies.back()->updMbr(CHG_ADD, a.nodes.at(n), false, true);
        break;
      }
      case 6: {  // a group undefined
        const int g = pickAlive(s.groups);
        if (g < 0) break;
        // Only the outer group is undefined here. groupGoes then marks its nested groups and
        // members gone as well, so the model must take them along for the counts to agree.
        RG *group = a.groups[static_cast<size_t>(g)];
        ::release(group->delfromReg(false, false, DEL_NONE, nullptr, nullptr));
        group->objUnDef(false);
        groupGoes(g);
        note("undefine g" + std::to_string(g));
        break;
      }
      case 7: {  // a resource, relationship or equivalency undefined
        const int kind = static_cast<int>(random() % 3);
        if (kind == 0) {
          const int r = pickAlive(s.resources);
          if (r < 0) break;
          a.resources[static_cast<size_t>(r)]->objUnDef(false, DEL_NONE);
          resourceGoes(r);
          note("undefine r" + std::to_string(r));
        } else if (kind == 1) {
          const int r = pickAlive(s.relationships);
          if (r < 0) break;
          a.relationships[static_cast<size_t>(r)]->objUnDef(false);
          s.relationships[static_cast<size_t>(r)].alive = false;
        } else {
          const int e = pickAlive(s.equivalencies);
          if (e < 0) break;
          a.equivalencies[static_cast<size_t>(e)]->objUnDef(false);
          // Groups that allowed this equivalency become NONE, not DEFAULT. That differs from a
          // node leaving, where they return to DEFAULT.
          s.equivalencies[static_cast<size_t>(e)].alive = false;
          for (SGroup &g : s.groups)
            if (g.alive && g.allow == Allow::EQU && g.allowedOn == e) g.allow = Allow::NONE;
          for (SRel &rel : s.relationships)
            rel.targets.erase(std::remove(rel.targets.begin(), rel.targets.end(), STarget{'e', e}), rel.targets.end());
        }
        break;
      }
      case 8: {  // a resource, or the resource of a nested group, moves to another group
        const int r = pickAlive(s.resources), to = pickAlive(s.groups);
        if (r < 0 || to < 0 || s.resources[static_cast<size_t>(r)].group == to) break;
        // The model still finds the resource in its old group here; the shadow is updated
        // afterwards.
        a.resources[static_cast<size_t>(r)]->changeRsrcObj(nullptr, s.groups[static_cast<size_t>(to)].name.c_str(), 1,
                                                           a.groups[static_cast<size_t>(to)], ANYPOLICY, nullptr,
                                                           nullptr, nullptr);
        s.resources[static_cast<size_t>(r)].group = to;
        s.resources[static_cast<size_t>(r)].error = false;  // a change clears the mark
        note("move r" + std::to_string(r) + " to g" + std::to_string(to));
        // A second, independent move, tried only if the first one took place. Groups at the top
        // are passed over.
        const int nested = pickAlive(s.groups);
        const int parent = nested >= 0 ? s.groups[static_cast<size_t>(nested)].parent : -1;
        // Refuses a move into the group itself or anything nested in it. With g4 inside g1, moving
        // g1 into g4 would close a cycle, and inside() and groupGoes() would never end.
        if (parent < 0 || inside(to, nested) || parent == to) break;
        a.groups[static_cast<size_t>(nested)]->getRGToRsrc(false)->switchRG(a.groups[static_cast<size_t>(to)]);
        s.groups[static_cast<size_t>(nested)].parent = to;
        note("move g" + std::to_string(nested) + " to g" + std::to_string(to));
        break;
      }
      case 9: {  // a group's allowed node changes
        const int g = pickAlive(s.groups);
        if (g < 0) break;
        SGroup &shadow = s.groups[static_cast<size_t>(g)];
        // Runs before the change, because allowedOf must read the new choice. The choice is never
        // NONE, so a null passed below means DEFAULT.
        chooseAllowed(shadow);
        const zv_resource_handle_t none{};
        a.groups[static_cast<size_t>(g)]->changeRGObj(&none, nullptr, 0, 0, WQT_OPSTATE_OFFLINE, nullptr, nullptr,
                                                     allowedOf(shadow, a));
        shadow.error = false;
        note("g" + std::to_string(g) + " allowed " + std::to_string(static_cast<int>(shadow.allow)) + ":" +
             std::to_string(shadow.allowedOn));
        break;
      }
      case 10: {  // an equivalency gains or loses a node
        const int e = pickAlive(s.equivalencies);
        const uint32_t n = pickUp();
        if (e < 0 || n == 0) break;
        std::vector<uint32_t> &nodes = s.equivalencies[static_cast<size_t>(e)].nodes;
        // Membership decides the direction: with nodes 1 and 3, picking 3 removes it and picking 2
        // adds it. It is read before either side changes.
        const bool member = std::find(nodes.begin(), nodes.end(), n) != nodes.end();
        a.equivalencies[static_cast<size_t>(e)]->updMbr(member ? CHG_DELETE : CHG_ADD, a.nodes.at(n), false, true);
        if (member)
          nodes.erase(std::find(nodes.begin(), nodes.end(), n));
        else
          nodes.push_back(n);
        break;
      }
      case 11: {  // a node leaves the peer domain
        const uint32_t n = pickUp();
        if (n == 0) break;
        note("node " + std::to_string(n) + " leaves");
        // The removal is reported while the map still holds the pointer. What the model should do
        // by itself, dropping members and undefining fixed resources, is then repeated in the
        // shadow.
        domain(a.nodes.at(n), CHG_DELETE);
        a.nodes.erase(n);
        s.up.erase(n);
        for (SEqu &e : s.equivalencies) e.nodes.erase(std::remove(e.nodes.begin(), e.nodes.end(), n), e.nodes.end());
        for (SGroup &g : s.groups)
          if (g.alive && g.allow == Allow::NODE && g.allowedOn == static_cast<int>(n)) g.allow = Allow::DEFAULT;
        for (size_t i = 0; i < s.resources.size(); ++i) {
          SRes &r = s.resources[i];
          if (!r.alive) continue;
          if (r.node == n) resourceGoes(static_cast<int>(i));
          // Counts down so that an erase does not shift entries still to be visited: for nodes 2,
          // 5, 2 and n = 2, k = 2 and k = 0 are erased and 5 stays. The pointers go at the same
          // index, keeping both lists parallel.
          for (size_t k = r.parts.size(); k-- > 0;) {
            if (r.parts[k] != n) continue;
            r.parts.erase(r.parts.begin() + static_cast<long>(k));
            a.parts[i].erase(a.parts[i].begin() + static_cast<long>(k));
          }
        }
        break;
      }
      case 12: {  // a node joins
        // A number is never given twice, so a node that left does not come back under its old
        // number.
        const uint32_t n = ++nodeNumber;
        a.nodes[n] = newNode(n);
        domain(a.nodes[n], CHG_ADD);
        s.up.insert(n);
        break;
      }
      case 13: {  // a floating resource gains or loses a constituent
        const int r = pickAlive(s.resources);
        if (r < 0 || s.resources[static_cast<size_t>(r)].cls != Cls::FLOAT) break;
        SRes &shadow = s.resources[static_cast<size_t>(r)];
        // Loses a constituent half of the time if it has one, otherwise gains one when a node is
        // up. A resource without constituents can only gain.
        if (!shadow.parts.empty() && chance(50)) {
          const size_t k = static_cast<size_t>(pick(shadow.parts.size()));
          // Detaching with a null aggregate is the reverse of what constituent() does. Position k
          // then leaves both lists.
          a.parts[static_cast<size_t>(r)][k]->ResSwitch(nullptr);
          shadow.parts.erase(shadow.parts.begin() + static_cast<long>(k));
          a.parts[static_cast<size_t>(r)].erase(a.parts[static_cast<size_t>(r)].begin() + static_cast<long>(k));
        } else if (const uint32_t n = pickUp(); n != 0) {
          a.parts[static_cast<size_t>(r)].push_back(constituent(a.resources[static_cast<size_t>(r)], a.nodes.at(n)));
          shadow.parts.push_back(n);
        }
        break;
      }
      case 14: {  // an equivalency's minimum changes
        const int e = pickAlive(s.equivalencies);
        if (e < 0) break;
        SEqu &shadow = s.equivalencies[static_cast<size_t>(e)];
        // One to three, so the minimum can rise above the member count or fall below it without
        // any member changing.
        shadow.minimum = 1 + random() % 3;
        a.equivalencies[static_cast<size_t>(e)]->changeEqObj(nullptr, nullptr, nullptr, nullptr, ANY, shadow.minimum,
                                                            nullptr, nullptr);
        shadow.error = false;
        break;
      }
      default: {  // an error mark is cleared by a change
        const int r = pickAlive(s.relationships);
        if (r >= 0 && s.relationships[static_cast<size_t>(r)].error) {
          SRel &shadow = s.relationships[static_cast<size_t>(r)];
          // Passes the relationship's present kind and source, so the shadow differs only in its
          // error mark afterwards.
          a.relationships[static_cast<size_t>(r)]->changeRelObj(nullptr, nullptr, shadow.kind, NOCONDITION, nullptr,
                                                               nullptr,
                                                               a.resources[static_cast<size_t>(shadow.source)]);
          shadow.error = false;
        }
        const int res = pickAlive(s.resources);
        if (res >= 0 && s.resources[static_cast<size_t>(res)].error) {
          a.resources[static_cast<size_t>(res)]->changeRsrcObj(nullptr, nullptr, 1, nullptr, ANYPOLICY, nullptr,
                                                               nullptr, nullptr);
          s.resources[static_cast<size_t>(res)].error = false;
        }
        break;
      }
    }
  }

  // Every live object of the changed model against its twin built afresh.
  void compare(int stepNumber) {
    // A new world for every comparison. Its destructor undefines all it built, so nothing carries
    // over to the next step.
    ModelWorld fresh;
    Objects b;
    buildFresh(fresh, b, s);
    const std::string at = "step " + std::to_string(stepNumber) + recent() + "\n";
    // A failed ASSERT_TRUE returns from this method only, so the caller has to check for it.
    ASSERT_TRUE(sameCounts(defaultNodes, fresh.defaultNodes, at + "default nodes"));
    for (size_t i = 0; i < s.groups.size(); ++i) {
      if (!s.groups[i].alive) continue;
      ASSERT_TRUE(sameCounts(a.groups[i], b.groups[i], at + s.groups[i].name));
      ASSERT_TRUE(sameCounts(a.groups[i]->getRoot(), b.groups[i]->getRoot(), at + "tree of " + s.groups[i].name));
    }
    for (size_t i = 0; i < s.resources.size(); ++i) {
      if (s.resources[i].alive) {
        ASSERT_TRUE(sameCounts(a.resources[i], b.resources[i], at + s.resources[i].name));
      }
    }
    for (size_t i = 0; i < s.relationships.size(); ++i) {
      if (s.relationships[i].alive) {
        ASSERT_TRUE(sameCounts(a.relationships[i], b.relationships[i], at + s.relationships[i].name));
      }
    }
    for (size_t i = 0; i < s.equivalencies.size(); ++i) {
      if (s.equivalencies[i].alive) {
        ASSERT_TRUE(sameCounts(a.equivalencies[i], b.equivalencies[i], at + s.equivalencies[i].name));
      }
    }
  }

  // One generator serves all choices. Adding, removing or reordering a draw changes everything
  // that follows for a given seed, so older seeds no longer replay the same run.
  std::mt19937 random;
  std::vector<std::string> history;
  Shadow s;
  Objects a;
  uint32_t nodeNumber = 0;
};

TEST_P(Drift, CountsEqualThoseOfTheConfigurationBuiltAfresh) {
  const char *replay = std::getenv("VEK_MODEL_SEED");
  // The variable overrides the parameter in every instance, so all of them then run the same
  // sequence. Text without a leading number is read as 0.
  const unsigned seed = replay != nullptr ? static_cast<unsigned>(std::strtoul(replay, nullptr, 10)) : GetParam();
  std::cout << "model drift seed " << seed << std::endl;
  random.seed(seed);
  // Nodes 1 to 3 join first, so that the early steps have nodes to choose from.
  for (int n = 0; n < 3; ++n) {
    const uint32_t number = ++nodeNumber;
    a.nodes[number] = newNode(number);
    domain(a.nodes[number], CHG_ADD);
    s.up.insert(number);
  }
  // Comparing after every step ties a drift to the operation that caused it, instead of finding it
  // many changes later.
  for (int n = 1; n <= 400; ++n) {
    step();
    compare(n);
    // Stops at the first difference; later steps would only repeat it and bury the useful message.
    if (HasFatalFailure()) return;
  }
}

// Each seed is a test of its own with a new fixture, so a failure under one does not stop the
// others.
INSTANTIATE_TEST_SUITE_P(Seeds, Drift, ::testing::Values(20240517u, 1u, 2u, 3u, 4u, 5u, 6u, 7u));

}  // namespace
