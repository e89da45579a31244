// Nodes that the platform reports added to or deleted from the peer domain, or entering
// and leaving an equivalency's selection: each change is one serialised update whose
// begin step changes the model.
#include <algorithm>
#include <memory>
#include <vector>

#include "daemon/model/Equivalency.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/ModelHooks.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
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

// Calls `hook` for each object of the list `type` of `node`, then clears the list.
void hookEachThenClear(Node *node, ObjChg_t type, OffRoadHook &hook) {
  if (Copy copy{node->getPtr(type, false, false)})
    for (ResBase *object : *copy) hook.call(object, 0);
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
  Equivalency *changed = reporting != nullptr ? reporting : host().getDefaultEqu();
  if (changed != nullptr) changed->getTrees(upd->trees(), nullptr);

  if (reporting != nullptr) {
    reporting->updMbr(chg, this, repl, true);
  } else if (chg == CHG_ADD) {
    queueEngineWork(DEFINE_NODE, false);
    ResDef();
  } else {
    queueEngineWork(DELETE_NODE, false);
    Copy resources(getRsrc());
    std::vector<ResBase *> equivalencies, relationships;
    if (resources != nullptr)
      for (ResBase *resource : *resources) {
        hookResourceResUnDef.call(resource, DEL_NODE);
        collect(resource, EQUIVS, equivalencies);
        collect(resource, TGTS_OF, relationships);
      }
    for (ResBase *object : equivalencies)
      if (auto *equivalency = dynamic_cast<Equivalency *>(object)) equivalency->updByNode(this, repl, true);
    for (ResBase *relationship : relationships) hookRelUpdByNode.call(relationship, 0);
    ResUnDef(repl);
    if (resources != nullptr)
      for (ResBase *resource : *resources)
        if (ResBase *aggregate = resource->aggregateObject()) hookDynVerifyRel.call(aggregate, 0);
  }
  upd->finish(repl);
}

void Node::ResDef() {
  if (Equivalency *nodes = host().getDefaultEqu()) nodes->ResDef(this);
}

void Node::ResUnDef(bool repl) {
  traceInfo(1, "Node::ResUnDef %s", rsrcName != nullptr ? rsrcName : "");
  if (Copy resources{getRsrc()})
    for (ResBase *resource : *resources) hookResourceResUnDef.call(resource, DEL_NONE);
  // Equivalencies that have the node as a member or as an invalid member let it go.
  for (ObjChg_t list : {EQUIVS, EQUIV_INVALID_RES}) {
    if (Copy equivalencies{getPtr(list, false, false)})
      for (ResBase *object : *equivalencies)
        if (auto *equivalency = dynamic_cast<Equivalency *>(object)) equivalency->updMbr(CHG_DELETE, this, repl, true);
    setPtr(list, nullptr, false, false);
  }
  hookEachThenClear(this, RG_ALLOWEDNODES, hookRGUpdAllowedNode);
  hookEachThenClear(this, RG_EXCLUDEDNODES, hookRGRmvExcludedNode);
  hookEachThenClear(this, TGTS_OF, hookRelUpdTgt);
  host().rmvExcludedNode(this, repl && host().updAllowed(true));
  deleteSelf();
}
