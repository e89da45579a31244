// The check of a resource whose node list changed at run time: whether its groups' allowed
// nodes still leave it a node, and whether its relationships' partners can use its nodes.
// Findings are recorded as configuration-validity reasons; only the group's 157 is also
// cleared. Everything works on copies of the node lists.
#include <algorithm>
#include <vector>

#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

using Nodes = std::vector<ResBase *>;

bool contains(const Nodes &nodes, ResBase *node) { return std::find(nodes.begin(), nodes.end(), node) != nodes.end(); }

// The nodes of `from`, in order, that some target's node list contains; adjacent repeats
// dropped.
Nodes common(const Nodes &from, const ResList &targets) {
  Nodes shared;
  for (ResBase *target : targets) {
    Copy targetNodes(target->getPtr(NODELIST, false, false));
    if (targetNodes == nullptr) continue;
    for (ResBase *node : from) {
      const bool found = listed(targetNodes.get(), node);
      traceInfo(2, "  source node = %p, tgt node = %p, found = %d", static_cast<void *>(node),
                static_cast<void *>(target), found);
      if (!found) continue;
      shared.push_back(node);
      traceInfo(2, "  adding node %p, cnt %zu", static_cast<void *>(node), shared.size());
    }
  }
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  traceInfo(2, "  after unique cnt %zu", shared.size());
  return shared;
}

// The reasons 158 and 159 of one relationship between nodes `from` and its targets.
void judge(ManagedRelationship *relationship, const Nodes &from, const Nodes &allowed) {
  const uint32_t kind = relationship->getRelType().Rel;
  Copy targets(relationship->ResBase::getPtr(MBRS, false, false));
  if (targets == nullptr) return;
  traceInfo(2, "Mgd rel = %p", static_cast<void *>(relationship));
  Nodes shared = common(from, *targets);
  if ((kind == COLLOCATE || kind == DEPENDSON) && shared.empty())
    relationship->setConfigValidity(RELATIONSHIP, 158, true);
  shared.erase(std::remove_if(shared.begin(), shared.end(), [&](ResBase *node) { return !contains(allowed, node); }),
               shared.end());
  if (kind == ANTICOLLOCATE && shared.size() == 1) relationship->setConfigValidity(RELATIONSHIP, 159, true);
}

}  // namespace

void ResBase::dynVerifyRel() {
  Copy own(getPtr(NODELIST, false, false));
  if (own == nullptr) return;
  const Nodes nodes(own->begin(), own->end());
  Nodes allowed = nodes;
  RG *group = getRG();
  for (RG *outer = group; outer != nullptr; outer = outer->getParent()) {
    Copy outerNodes(outer->getPtr(ALLOWEDNODES, false, false));
    if (outerNodes == nullptr) break;
    for (auto it = allowed.begin(); it != allowed.end();) {
      traceInfo(2, "Base rsrc node %p", static_cast<void *>(*it));
      if (listed(outerNodes.get(), *it)) {
        traceInfo(2, "  Compared RG node %p", static_cast<void *>(*it));
        ++it;
        continue;
      }
      traceInfo(2, "    Deleting node %p", static_cast<void *>(*it));
      it = allowed.erase(it);
    }
  }
  if (group != nullptr) {
    if (allowed.empty()) {
      group->setConfigValidity(RESGROUP, 157, true);
      for (RG *outer = group; outer != nullptr; outer = outer->getParent()) outer->setConfigValidity(RESGROUP, 160, true);
    } else {
      group->setConfigValidity(RESGROUP, 157, false);
    }
  }
  if (Copy sources{getPtr(SRC_OF, false, false)})
    for (ResBase *relationship : *sources) judge(static_cast<ManagedRelationship *>(relationship), nodes, allowed);
  if (Copy targeting{getPtr(TGTS_OF, false, false)}) {
    for (ResBase *object : *targeting) {
      auto *relationship = static_cast<ManagedRelationship *>(object);
      Resource *source = relationship->getSource();
      if (source == nullptr) continue;
      Copy sourceNodes(source->getPtr(NODELIST, false, false));
      if (sourceNodes == nullptr) continue;
      judge(relationship, Nodes(sourceNodes->begin(), sourceNodes->end()), allowed);
    }
  }
}
