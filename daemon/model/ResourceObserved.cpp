// A resource's changes observed through WQT: entering and leaving an equivalency's
// selection, a constituent changing its aggregate, a new name, and the resource going.
// Each change but the name is one serialised update whose begin step changes the model.
#include "daemon/model/EngineQueue.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/model/internal/WQTObj.h"
#include "daemon/support/OmbrelTrace.h"

// The equivalency and aggregate overloads only pack a change into a WQTObj and start it; doWQTBgn
// reads it back through parms() and changes the model. There pChgObj is the other object, and the
// aggregate flag tells which type to cast it to. With no other object and no flag the resource
// itself comes or goes, and going runs through ResUnDef, which detaches it before deleteSelf. A
// new name takes neither step and is applied on the spot.
void Resource::WQTUpd(chgd_t chg, Equivalency *equivalency) {
  traceInfo(1, "Resource::WQTUpd %s of %s in %s", getChgName(chg), nameOf(this), nameOf(equivalency));
  WQTObj::start(new WQTObj(host(), chg, this, equivalency));
  traceInfo(1, chg == CHG_ADD ? "ADDED" : "DELETED");
}

// A null aggregate is a valid change: it reaches ResSwitch as null, and a fixed resource then
// leaves the aggregate it has.
void Resource::WQTUpd(chgd_t chg, Resource *aggregate) {
  traceInfo(1, "Resource::WQTUpd %s of %s to aggregate %s", getChgName(chg), nameOf(this), nameOf(aggregate));
  WQTObj::start(new WQTObj(host(), chg, this, aggregate, true));
}

// Nothing changes, not even the name, while isTouched() is false. Otherwise the new name is in
// place before the engine's work item is queued.
void Resource::WQTUpd(chgd_t chg, const char *newName) {
  traceInfo(1, "Resource::WQTUpd %s of %s to %s", getChgName(chg), nameOf(this), newName != nullptr ? newName : "");
  if (!isTouched()) return;
  modifyName(newName);
  setModified(1);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
}

void Resource::doWQTBgn(upd_rc_t rc, WQTObj *upd, bool aggregate) {
  const WQTParms &parms = upd->parms();
  const bool repl = WQTObj::replicates(rc);
  // The trees are collected before the model changes, since the branches below cut the links they
  // are found by.
  ResBase *other = parms.pChgObj;
  (other != nullptr ? other : this)->getTrees(upd->trees(), nullptr);
  if (aggregate) {
    if (other != nullptr) getTrees(upd->trees(), nullptr);
    ResSwitch(static_cast<Resource *>(other));
  } else if (other != nullptr) {
    static_cast<Equivalency *>(other)->updMbr(parms.chg, this, repl, true);
  } else if (parms.chg != CHG_ADD) {
    ResUnDef(repl, DEL_NONE);
  } else {
    ResDef();
  }
  // Only upd and a local are used from here on, as ResUnDef may have ended in deleteSelf.
  upd->finish(repl);
}

void Resource::ResUnDef(bool repl, del_t del) {
  if (isDeleted()) return;
  traceInfo(1, "Resource::ResUnDef %s del %d", nameOf(this), del);
  if (isMgdRes(true)) {
    release(delfromReg(repl, true, del, nullptr, nullptr));
    objUnDef(false, DEL_NONE);
  } else if (del != DEL_NODE) {
    if (Copy equivalencies{getPtr(EQUIVS, false, false)})
      for (ResBase *equivalency : *equivalencies)
        static_cast<Equivalency *>(equivalency)->updMbr(CHG_DELETE, this, repl, true);
    setPtr(EQUIVS, nullptr, false, false);
    if (Copy relationships{getPtr(TGTS_OF, false, false)})
      for (ResBase *relationship : *relationships)
        static_cast<ManagedRelationship *>(relationship)->updTgt(this, repl, true);
    setPtr(TGTS_OF, nullptr, false, false);
  }
  // Needed on each path, managed or not and for DEL_NODE too, so that no aggregate or constituent
  // keeps naming this resource.
  ResSwitch(nullptr);
  if (ResType == WQT_TYPE_FIXED && ResNode != nullptr) {
    ResNode->chgResinList(CHG_REMOVE, RESOURCES, this, false);
    forgetFixedNode(ResNode);
  }
  deleteSelf();
}

void Resource::ResSwitch(Resource *aggregate) {
  Resource *current = getAggregate();
  // An aggregate that leaves (it has no aggregate of its own) lets its constituents go, or
  // they would name it once it is gone.
  const bool aggregateLeaves =
      aggregate == nullptr && (ResType == WQT_TYPE_FLOATING || ResType == WQT_TYPE_CONCURRENT);
  // For a leaving aggregate both sides are null and so equal; aggregateLeaves is what still lets
  // it in.
  if (aggregate != current || aggregateLeaves) {
    if (ResType == WQT_TYPE_FIXED && current != nullptr) {
      current->chgResinList(CHG_REMOVE, MBRS, this, false);
      if (ResNode != nullptr) {
        std::lock_guard<std::mutex> guard(current->its_Lock);
        if (current->nodeList != nullptr) {
          current->nodeList->remove(ResNode);
          // An emptied list is deleted, so that no empty nodeList is left behind by a removal.
          if (current->nodeList->empty()) {
            delete current->nodeList;
            current->nodeList = nullptr;
          }
        }
      }
      rmvAggregate();
      if (current->notReferenced(false)) retiredResources().delRes(current, false);
    } else if (ResType == WQT_TYPE_FLOATING || ResType == WQT_TYPE_CONCURRENT) {
      // chgResinList takes constituents out of MBRS during the walk, so the loop runs over a copy.
      if (Copy constituents{getPtr(MBRS, false, false)}) {
        for (ResBase *object : *constituents) {
          auto *constituent = static_cast<Resource *>(object);
          constituent->setAggregate(nullptr);
          chgResinList(CHG_REMOVE, MBRS, constituent, false);
        }
      }
    }
  }
  if (aggregate == nullptr || aggregate == current) return;
  aggregate->chgResinList(CHG_ADD, MBRS, this, false);
  setAggregate(aggregate);
}
