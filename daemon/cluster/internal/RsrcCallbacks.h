#pragma once
// The callbacks of the event registrations of one resource (by its handle): operational
// state, configuration change, move state and operational quorum state. Each brings what
// its events tell into the resource's model object; an error stays on the resource from
// the call that found it on. The first operational-state delivery also completes the
// model of the resource: its type, its node for a fixed resource, its aggregate, and the
// report of its trees to the engine.
#include "daemon/cluster/internal/EventCallback.h"

class Resource;
struct EventValues;

class RsrcCbk : public EventCallback {
 public:
  RsrcCbk(const char *name, Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification);

 protected:
  bool keepsErrorOnObject() const override { return true; }
  // The first call leaves the resource awaiting its validation.
  void firstCallDone(ResBase &target) override;
  // 3174-022 with the event's message.
  ErrorPtr registrationError(const mc_event_2_t &event, const char *function);
};

class RsrcOpStateCbk : public RsrcCbk {
 public:
  RsrcOpStateCbk(Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification)
      : RsrcCbk("RsrcOpStateCbk", resource, std::move(bundle), verification) {}

 protected:
  ErrorPtr handle(ResBase &target, const mc_event_2_t &event) override;

 private:
  ErrorPtr completeModel(Resource &resource, const EventValues &values);
  void joinAggregate(Resource &resource, const zv_resource_handle_t &aggregate);
  bool reportedDeleted = false;  // the dispatch thread's alone
};

class RsrcConfigChgCbk : public RsrcCbk {
 public:
  RsrcConfigChgCbk(Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification)
      : RsrcCbk("RsrcConfigChgCbk", resource, std::move(bundle), verification) {}

 protected:
  ErrorPtr handle(ResBase &target, const mc_event_2_t &event) override;
};

class RsrcMoveStateCbk : public RsrcCbk {
 public:
  RsrcMoveStateCbk(Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification)
      : RsrcCbk("RsrcMoveStateCbk", resource, std::move(bundle), verification) {}

 protected:
  ErrorPtr handle(ResBase &target, const mc_event_2_t &event) override;
};

class RsrcOpQuorumStateCbk : public RsrcCbk {
 public:
  RsrcOpQuorumStateCbk(Resource *resource, ConditionBundlePtr bundle, VerificationCount *verification)
      : RsrcCbk("RsrcOpQuorumStateCbk", resource, std::move(bundle), verification) {}

 protected:
  ErrorPtr handle(ResBase &target, const mc_event_2_t &event) override;
};
