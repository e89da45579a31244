#pragma once
// One change observed through WQT (a node or resource that appears, vanishes or changes),
// or the reset of an object's subscribers' initial-event bits, carried through the update
// controller so that it is ordered with the administrators' commands: its begin step
// changes the model, writes the registry consequences inside the update where it
// replicates (on the master) and reports the trees it touched to the engine.
//
// Lifetime: the change holds a reference on the objects it is about until it ends. It ends
// itself when its begin step is over, unless its update was sent to the peers: then the
// controller ends it at the end of the update's protocol (doUpd with END_DONE). Each
// change keeps its own tree list, so that changes begun on different threads never share
// one.
#include "daemon/model/ModelTypes.h"
#include "daemon/model/ResList.h"
#include "daemon/support/UpdObj.h"

class ModelHost;
class ResBase;

// What the change is about: its kind, the node or resource, and the equivalency whose
// selection reported it or the other resource of a change between two resources (the new
// aggregate of a constituent, none when it has none now: `aggregate` says which).
struct WQTParms {
  chgd_t chg;
  ResBase *pRes;
  ResBase *pChgObj;
  bool aggregate;
};

class WQTObj : public UpdObj {
 public:
  // `host` gives the update controller the change goes through and the engine queue told of
  // the trees.
  WQTObj(ModelHost &host, chgd_t chg, ResBase *pRes, ResBase *pChgObj, bool aggregate = false);
  ~WQTObj() override;

  void doUpd(upd_reason_t reason) override;
  const WQTParms &parms() const { return parms_; }
  // The trees the change touches, collected by its begin step.
  ResList &trees() { return trees_; }

  // Begins the update; the begin step runs now unless the update waits for its turn.
  static void start(WQTObj *upd);
  // Whether a begin result lets the change write the registry.
  static bool replicates(upd_rc_t rc);
  // The last act of a begin step: ends the update when it replicates, reports the trees
  // and ends the change (or leaves it to the controller when the update was sent).
  void finish(bool repl);

 private:
  void begin();
  // Tells the engine about the trees and gives back their list references.
  void report(ResList &trees);

  ModelHost &host_;
  WQTParms parms_;
  ResList trees_;
};
