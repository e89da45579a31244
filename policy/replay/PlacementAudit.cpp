/*
 * Lists the placement rules that starting one resource now would break, judged from the engine's
 * relationships and status variables. It climbs from the resource to the floating resources and
 * groups around it, then descends from each rule's partner to the fixed resources that are active.
 * The nodes of those parts are compared with the node of the started resource, and a mismatch
 * becomes one line of text. The resource being started is left out of the active parts, so it
 * never conflicts with itself.
 */
#include "policy/replay/PlacementAudit.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "engine/model/ZelResource.h"

namespace bridge_replay {
namespace {

using Direction = ZelResource::Direction;
using Resources = std::vector<ZelResource *>;

constexpr std::uint32_t cv_uFixed = 1;
constexpr std::uint32_t cv_uFloating = 2;
constexpr std::uint32_t cv_uConcurrent = 4;
constexpr std::uint32_t cv_uGroup = 8;
// Covers bits 8 to 13: an observed state of 0x200 or 0x2000 counts as active, 0x1 or 0x4000 does
// not.
constexpr std::uint32_t cv_uActive = 0x3F00;
constexpr std::uint32_t cv_uOnlineOutstanding = 4;

std::uint32_t natureOf(const ZelResource *resource) { return resource->getVarInt("resource/nature"); }

std::string nameOf(const ZelResource *resource) { return static_cast<const char *>(resource->getId().getText()); }

bool contains(const Resources &resources, const ZelResource *resource) {
  return std::find(resources.begin(), resources.end(), resource) != resources.end();
}

// The partners along the relationships of exactly these names.
Resources along(ZelResource *resource, Direction direction, std::initializer_list<const char *> names) {
  // The callback captures nothing, so the wanted names and the result list reach it through the
  // data pointer.
  struct Walk {
    std::initializer_list<const char *> names;
    Resources partners;
  } walk{names, {}};
  resource->forEachRelationshipPartner2(
      direction,
      [](const char *relationship, ZelResource *partner, void *data) {
        auto *w = static_cast<Walk *>(data);
        // A partner linked under two of the names, such as "HasMember" and "bind/HasMember", is
        // kept once, in the order first met.
        for (const char *name : w->names)
          if (partner != nullptr && std::string(relationship) == name && !contains(w->partners, partner))
            w->partners.push_back(partner);
        return 1;
      },
      &walk);
  return walk.partners;
}

Resources bothWays(ZelResource *resource, const char *name) {
  Resources partners = along(resource, ZelRelationship::FORWARD, {name});
  for (ZelResource *partner : along(resource, ZelRelationship::BACKWARD, {name}))
    if (!contains(partners, partner)) partners.push_back(partner);
  return partners;
}

// Gives null when the resource has no "RunsOn" partner, so callers must allow for a part without a
// node.
ZelResource *nodeOf(ZelResource *fixed) {
  const Resources nodes = along(fixed, ZelRelationship::FORWARD, {"RunsOn"});
  return nodes.empty() ? nullptr : nodes.front();
}

bool active(const ZelResource *fixed) {
  return (fixed->getVarInt("status/observed") & cv_uActive) != 0 ||
         fixed->getVarInt("order/automation/outstanding") == cv_uOnlineOutstanding;
}

// The fixed resources through which a resource runs: itself, its constituents, the members
// of a group and of its nested groups.
void runningParts(ZelResource *resource, Resources &seen, Resources &parts) {
  // Ends the recursion when groups contain each other, and keeps a resource reached by two paths
  // from being counted twice.
  if (contains(seen, resource)) return;
  seen.push_back(resource);
  switch (natureOf(resource)) {
    case cv_uFixed: parts.push_back(resource); break;
    case cv_uFloating:
    case cv_uConcurrent:
      for (ZelResource *constituent : along(resource, ZelRelationship::FORWARD, {"Selectable"}))
        runningParts(constituent, seen, parts);
      break;
    case cv_uGroup:
      for (ZelResource *member : along(resource, ZelRelationship::FORWARD, {"bind/HasMember", "HasMember"}))
        runningParts(member, seen, parts);
      break;
    default: break;
  }
}

Resources activeParts(ZelResource *resource, const ZelResource *except) {
  Resources seen;
  Resources parts;
  runningParts(resource, seen, parts);
  std::erase_if(parts, [&](const ZelResource *part) { return part == except || !active(part); });
  return parts;
}

// The aggregates that select the resource, and the groups that hold it or them, upwards.
void containers(ZelResource *resource, Resources &found) {
  for (ZelResource *container :
       along(resource, ZelRelationship::BACKWARD, {"Selectable", "bind/HasMember", "HasMember"})) {
    const std::uint32_t nature = natureOf(container);
    // The found list is also the visited list, which stops cycles. The caller puts the started
    // resource in first, and a container of another nature is not climbed through.
    if (contains(found, container) || (nature != cv_uFloating && nature != cv_uConcurrent && nature != cv_uGroup))
      continue;
    found.push_back(container);
    containers(container, found);
  }
}

}  // namespace

std::vector<std::string> placementConflicts(Zel_KARVE &facade, const std::string &resource) {
  std::vector<std::string> conflicts;
  ZelResource *started = facade.findResource(resource.c_str());
  ZelResource *node = started != nullptr ? nodeOf(started) : nullptr;
  if (node == nullptr) return conflicts;
  Resources sources{started};
  containers(started, sources);

  for (ZelResource *source : sources) {
    // Only a floating resource is held to one active constituent; several active ones under a
    // concurrent resource raise nothing here.
    if (natureOf(source) == cv_uFloating)
      for (ZelResource *other : activeParts(source, started))
        conflicts.push_back("another constituent " + nameOf(other) + " of " + nameOf(source) + " is active");
    for (ZelResource *partner : bothWays(source, "AntiCollocated")) {
      const Resources parts = activeParts(partner, started);
      // A partner that contains the started resource is skipped. One active part on the same node
      // is enough, so a group with three such members still gives one line.
      if (!contains(sources, partner) &&
          std::any_of(parts.begin(), parts.end(), [&](ZelResource *part) { return nodeOf(part) == node; }))
        conflicts.push_back("anti-collocated with " + nameOf(partner) + ", active on " + nameOf(node));
    }
    // Collocation binds the resource and its floating resource, not their groups.
    if (natureOf(source) != cv_uFixed && natureOf(source) != cv_uFloating) continue;
    for (ZelResource *partner : bothWays(source, "Collocated")) {
      const std::uint32_t nature = natureOf(partner);
      if (contains(sources, partner) || (nature != cv_uFixed && nature != cv_uFloating)) continue;
      // With the start on n1 and the partner active on both n1 and n2, the part on n2 is still a
      // conflict. The first such part ends the search, which gives one line per partner.
      for (ZelResource *part : activeParts(partner, started))
        if (ZelResource *elsewhere = nodeOf(part); elsewhere != nullptr && elsewhere != node) {
          conflicts.push_back("collocated with " + nameOf(partner) + ", active on " + nameOf(elsewhere));
          break;
        }
    }
  }
  return conflicts;
}

}  // namespace bridge_replay
