#pragma once
// The callbacks of the event registrations of a selecting object (an equivalency with a
// select string, or an aggregate resource whose constituents are selected): operational
// state, move state, operational quorum state and configuration change. They keep the
// object's members in step with what the platform reports (new matches become members,
// undefined or no longer matching resources leave, a member's new name or aggregate is
// reported) and pass the members' states on to the model. A selection that matches
// nothing now is no error: the registration stays for later matches.
#include "daemon/cluster/internal/EventCallback.h"

class ResBase;
struct EventValues;

class SlctCbk : public EventCallback {
 public:
  enum Kind { OPSTATE, MOVESTATE, QUORUMSTATE, CONFIGCHG };
  SlctCbk(const char *name, Kind kind, ResBase *container, ConditionBundlePtr bundle, VerificationCount *verification)
      : EventCallback(name, container, std::move(bundle), verification), its_Kind(kind) {}

 protected:
  ErrorPtr handle(ResBase &container, const mc_event_2_t &event) override;

 private:
  // The member the event reports, found or made (immediate evaluation) under the
  // container's member lock; its trees go to the engine after the lock.
  ResBase *placeMember(ResBase &container, const mc_event_2_t &event, const EventValues &values, ErrorPtr &error);
  void removeMember(ResBase &container, ResBase *member);
  void reportChange(ResBase &container, ResBase *member, const EventValues &values);
  void passStates(ResBase *member, const EventValues &values);

  const Kind its_Kind;
};

struct SlctOpStateCbk : SlctCbk {
  SlctOpStateCbk(ResBase *container, ConditionBundlePtr bundle, VerificationCount *verification)
      : SlctCbk("SlctOpStateCbk", OPSTATE, container, std::move(bundle), verification) {}
};
struct SlctMoveStateCbk : SlctCbk {
  SlctMoveStateCbk(ResBase *container, ConditionBundlePtr bundle, VerificationCount *verification)
      : SlctCbk("SlctMoveStateCbk", MOVESTATE, container, std::move(bundle), verification) {}
};
struct SlctOpQuorumStateCbk : SlctCbk {
  SlctOpQuorumStateCbk(ResBase *container, ConditionBundlePtr bundle, VerificationCount *verification)
      : SlctCbk("SlctOpQuorumStateCbk", QUORUMSTATE, container, std::move(bundle), verification) {}
};
struct SlctConfigChgCbk : SlctCbk {
  SlctConfigChgCbk(ResBase *container, ConditionBundlePtr bundle, VerificationCount *verification)
      : SlctCbk("SlctConfigChgCbk", CONFIGCHG, container, std::move(bundle), verification) {}
};
