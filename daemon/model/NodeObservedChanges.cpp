// Nodes that the platform reports added to or deleted from the peer domain, or entering
// and leaving an equivalency's selection: each change is one serialised update whose
// begin step changes the model.
#include <algorithm>
#include <memory>
#include <vector>

#include "daemon/model/Equivalency.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/TreeLock.h"
#include "daemon/model/internal/WQTObj.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

using Copy = std::unique_ptr<ResList>;

// Appends the objects of `holder`'s list `type` to `into`, once each.
void collect(ResBase *holder, ObjChg_t type, std::vector<ResBase *> &into) {
  Copy copy(holder->getPtr(type, false, false));
  if (copy == nullptr) return;
  for (ResBase *object : *copy)
    if (std::find(into.begin(), into.end(), object) == into.end()) into.push_back(object);
}

// Calls `step` for each object of the list `type` of `node`, then clears the list.
template <class Step>
void eachThenClear(Node *node, ObjChg_t type, Step step) {
  if (Copy copy{node->getPtr(type, false, false)})
    for (ResBase *object : *copy) step(object);
  node->setPtr(type, nullptr, false, false);
}

}  // namespace

void Node::WQTUpd(chgd_t chg, Equivalency *equivalency) {
  traceInfo(1, "Node::WQTUpd %s of node %s%s%s", getChgName(chg), rsrcName != nullptr ? rsrcName : "",
            equivalency != nullptr ? " in " : "",
            equivalency != nullptr && equivalency->rsrcName != nullptr ? equivalency->rsrcName : "");
  WQTObj::start(new WQTObj(host(), chg, this, equivalency));
}

void Node::doWQTBgn(upd_rc_t rc, WQTObj *upd) {
  auto *reporting = static_cast<Equivalency *>(upd->parms().pChgObj);
  const chgd_t chg = upd->parms().chg;
  const bool repl = WQTObj::replicates(rc);
  bool holding = false;
  Equivalency *changed = reporting != nullptr ? reporting : host().getDefaultEqu();
  if (changed != nullptr) changed->getTrees(upd->trees(), nullptr);
  // A node that goes changes every tree it touches (the groups allowed on it, its
  // resources' groups, the relationships that target it), not only the default node
  // equivalency's: each is reported with the change.
  if (reporting == nullptr && chg != CHG_ADD) {
    ResList touched;
    getTrees(touched, nullptr);
    mergeTrees(upd->trees(), touched);
  }

  if (reporting != nullptr) {
    reporting->updMbr(chg, this, repl, true);
  } else if (chg == CHG_ADD) {
    queueEngineWork(DEFINE_NODE, false);
    ResDef();
  } else {
    // The node stays while the model lets it go; the engine hears of its deletion after
    // its resources are undefined, so that the engine side's release of the resources it
    // does not know cannot come before their undefines.
    holding = upRef(false, false);
    // The equivalencies and relationships that hold the node's resources drop them first,
    // each in one write, while they still name them; then the resources go.
    Copy resources(getRsrc());
    std::vector<ResBase *> equivalencies, relationships;
    if (resources != nullptr)
      for (ResBase *resource : *resources) {
        collect(resource, EQUIVS, equivalencies);
        collect(resource, TGTS_OF, relationships);
      }
    for (ResBase *object : equivalencies) static_cast<Equivalency *>(object)->updByNode(this, repl, true);
    for (ResBase *object : relationships) static_cast<ManagedRelationship *>(object)->updByNode(this, repl, true);
    if (resources != nullptr)
      for (ResBase *resource : *resources) static_cast<Resource *>(resource)->ResUnDef(repl, DEL_NODE);
    ResUnDef(repl);
    if (resources != nullptr)
      for (ResBase *resource : *resources)
        if (ResBase *aggregate = resource->aggregateObject()) aggregate->dynVerifyRel();
    queueEngineWork(DELETE_NODE, false);
  }
  upd->finish(repl);
  if (holding) decRef(false);
}

void Node::ResDef() {
  if (Equivalency *nodes = host().getDefaultEqu()) nodes->ResDef(this);
}

void Node::ResUnDef(bool repl) {
  traceInfo(1, "Node::ResUnDef %s", rsrcName != nullptr ? rsrcName : "");
  if (Copy resources{getRsrc()})
    for (ResBase *resource : *resources) static_cast<Resource *>(resource)->ResUnDef(repl, DEL_NONE);
  // Equivalencies that have the node as a member or as an invalid member let it go.
  for (ObjChg_t list : {EQUIVS, EQUIV_INVALID_RES}) {
    if (Copy equivalencies{getPtr(list, false, false)})
      for (ResBase *object : *equivalencies)
        if (auto *equivalency = dynamic_cast<Equivalency *>(object)) equivalency->updMbr(CHG_DELETE, this, repl, true);
    setPtr(list, nullptr, false, false);
  }
  // A group allowed on the node itself falls back to the default node equivalency; any
  // other group recomputes its allowed nodes, so that none keeps the node.
  eachThenClear(this, RG_ALLOWEDNODES, [this, repl](ResBase *object) {
    auto *group = static_cast<RG *>(object);
    if (group->getAllowedNode() == this)
      group->updAllowedNode(nullptr, repl, true, false);
    else
      group->setAllowedNode();
  });
  eachThenClear(this, RG_EXCLUDEDNODES,
                [this, repl](ResBase *group) { static_cast<RG *>(group)->rmvExcludedNode(this, repl, true); });
  eachThenClear(this, TGTS_OF, [this, repl](ResBase *relationship) {
    static_cast<ManagedRelationship *>(relationship)->updTgt(this, repl, true);
  });
  // The resources' node lists let the node go too.
  host().directory().findFirst(LISTMGDRSRC, [this](ResBase *object) {
    static_cast<Resource *>(object)->forgetNode(this);
    return false;
  });
  host().rmvExcludedNode(this, repl && host().updAllowed(true));
  deleteSelf();
}
