#include "daemon/model/internal/WQTObj.h"

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/UpdateControl.h"

namespace {

void hold(ResBase *object) {
  if (object != nullptr) object->upRef(false, false);
}

void letGo(ResBase *object) {
  if (object != nullptr) object->decRef(false);
}

}  // namespace

WQTObj::WQTObj(ModelHost &host, chgd_t chg, ResBase *pRes, ResBase *pChgObj, bool aggregate)
    : UpdObj(WQT_UPD, &parms_), host_(host), parms_{chg, pRes, pChgObj, aggregate} {
  hold(pRes);
  hold(pChgObj);
}

WQTObj::~WQTObj() {
  letGo(parms_.pChgObj);
  letGo(parms_.pRes);
}

void WQTObj::report(ResList &trees) {
  if (trees.empty()) return;
  if (EngineQueue *queue = host_.engineQueue()) {
    queue->informKARV(trees, true);
    return;
  }
  while (!trees.empty()) {
    ResBase *root = trees.front();
    trees.pop_front();
    root->decRef(false);
  }
}

bool WQTObj::replicates(upd_rc_t rc) { return rc != UPD_INVALID_RC && rc != UPD_FAILED_RC && rc != UPD_CANCEL_RC; }

void WQTObj::start(WQTObj *upd) {
  // A queued change may begin, end and be deleted on another thread as soon as bgnUpdate
  // returns: nothing of it is read after that unless it began here.
  const chgd_t chg = upd->parms_.chg;
  UpdateControl *control = upd->host_.updateControl();
  const upd_rc_t rc = control != nullptr ? control->bgnUpdate(upd) : UPD_INVALID_RC;
  traceInfo(1, "WQTObj::start %s rc %d", getChgName(chg), rc);
  if (rc == UPD_QUEUED_RC) return;  // the controller calls doUpd with BGN_DONE in its turn
  upd->setRC(rc);
  upd->begin();
}

void WQTObj::begin() {
  if (parms_.chg == CHG_SUBSEVENTBIT) {
    parms_.pRes->doSubscriptionWQTBgn(getRC(), this);
    return;
  }
  if (parms_.pRes->getKind() == NODE) {
    static_cast<Node *>(parms_.pRes)->doWQTBgn(getRC(), this);
    return;
  }
  static_cast<Resource *>(parms_.pRes)->doWQTBgn(getRC(), this, parms_.aggregate);
}

void WQTObj::doUpd(upd_reason_t reason) {
  if (reason == BGN_DONE)
    begin();
  else
    delete this;
}

void WQTObj::finish(bool repl) {
  // The trees leave the object first: once the update is sent, the controller may end the
  // change on another thread.
  ResList trees(std::move(trees_));
  const chgd_t chg = parms_.chg;
  UpdateControl *control = host_.updateControl();
  const upd_rc_t end = repl && control != nullptr ? control->endUpdate(this) : UPD_INVALID_RC;
  traceInfo(1, "WQTObj::finish %s end rc %d", getChgName(chg), end);
  report(trees);
  if (end != UPD_SENT_RC) delete this;
}
