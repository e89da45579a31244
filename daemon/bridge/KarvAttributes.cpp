// Changes of objects the engine knows: names, group and equivalency attributes, a group's
// excluded nodes, event subscriptions and suspended recovery.
#include <cstring>
#include <memory>
#include <string>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Equivalency.h"
#include "engine/facade/Zel_KARVE.h"

namespace {

// Carries changes of objects into the engine and leaves the outcome in my_rc. modifyAttr takes a
// mask apart and runs the steps it asks for in a fixed order until one of them sets an error. A
// step finds the engine's resource first, then sets variables or relationships on it; the exclude
// lists are set only after the resource has been selected by name. setSuspended, initiateFailover
// and setPublishers are entries of their own and reset my_rc themselves. Clearing the selection
// counts as done with a result of 0 or 4, which is what the test here stands for.
bool accepted(int result) { return result == 0 || result == 4; }

// One bit per change, so a mask can ask for several: 0x11 is a new name and new attributes.
// MODIFY_REQUEST in KarvCall.cpp passes 0x40 as a plain number, so MOD_REQUESTS must keep that
// value.
enum : long {
  MOD_NAME = 0x1, MOD_MANUAL = 0x2, MOD_RG = 0x4, MOD_MGD = 0x8, MOD_ATTR = 0x10, MOD_POLICY = 0x20,
  MOD_REQUESTS = 0x40, MOD_RG_EXCLUDE = 0x80, MOD_EXCLUDE = 0x100, MOD_ALLOWED = 0x200, MOD_SUBSCRIPTIONS = 0x400
};

}  // namespace

// Takes over the list and deletes it on return, so the caller must not touch it again. The count
// is of names joined, not of objects: three objects, one with a blank in its name, give two names
// and 2. A null list gives an empty text and 0.
std::string TOLVA_KARV::joinEngineNames(ResList *objects, long &count, const char *label) {
  std::unique_ptr<ResList> owned(objects);
  std::string text;
  count = 0;
  if (owned == nullptr) return text;
  for (ResBase *object : *owned) {
    std::unique_ptr<char[]> name(getName(object));
    // The engine matches whole names in a blank-separated list.
    if (std::strchr(name.get(), ' ') != nullptr) {
      log(label, name.get());
      continue;
    }
    text += (text.empty() ? "" : " ") + std::string(name.get());
    ++count;
  }
  return text;
}

// Clears the old selection first, so that the name is not added to whatever an earlier call had
// selected. On false my_rc has been set and the caller should not go on to set variables.
bool TOLVA_KARV::selectByName(const char *name, const char *processing) {
  if (const int cleared = my_karve->Zel_Ins_Clear_Resource_Selection(); !accepted(cleared)) {
    setRc(RC_OH_NO);
    log(processing, name);
    log("Clear_Resource_Selection failed", static_cast<long>(cleared));
    return false;
  }
  const char *names[] = {name};
  const Zel_String_Array array{1, names};
  if (my_karve->Zel_Ins_Add_By_Name(&array) != 0) {
    setRc(RC_OH_NO);
    log(processing, name);
    log("Add_By_Name failed");
    return false;
  }
  return true;
}

KARV_RC TOLVA_KARV::modifyAttr(ResBase *res, long what, RequestList *requests) {
  my_rc = RC_OK;
  if (!checked("ModifyAttr")) return my_rc;
  log("MODIFY ATTR what", what);
  bool handled = false;
  // True when the bit is asked for and no earlier step has failed. It also marks the mask as
  // known, which is why it is called below even for bits with nothing to do.
  auto step = [&](long bit) {
    if ((what & bit) == 0 || my_rc != RC_OK) return false;
    handled = true;
    return true;
  };
  // The rename must come first: later steps select the resource by getName, the name the engine
  // knows only after the rename.
  if (step(MOD_NAME)) modifyAttrName(res);
  // A mask of 0x2 alone changes nothing and returns RC_OK; without this call it would be refused
  // below as unknown.
  step(MOD_MANUAL);
  if (step(MOD_RG)) modifyAttrRG(res);
  step(MOD_MGD);
  if (step(MOD_ATTR)) modifyAttrAttr(res);
  // Only the kind is checked here. The policy value itself travels with the attributes, in
  // modifyAttrAttr.
  if (step(MOD_POLICY) && res->getKind() != EQUIVALENCY) {
    setRc(RC_NOGO);
    log("ModifyAttr: called for POLICY on non Equivalency resource", res);
  }
  if (step(MOD_REQUESTS)) modifyAttrRequests(res, requests);
  if (step(MOD_RG_EXCLUDE)) modifyAttrRGExcludeList(res);
  step(MOD_EXCLUDE);
  step(MOD_ALLOWED);
  if (step(MOD_SUBSCRIPTIONS)) modifyAttrSubscriptionList(res, true);
  // Reached only when no known bit was set: 0x800 is refused, while 0x801 runs the rename and its
  // extra bit goes unreported.
  if (!handled) {
    setRc(RC_NOGO);
    log("ModifyAttr: Call to modifyAttr with an unknown attribute mask.", what);
  }
  return my_rc;
}

// The engine still has the resource under its old name, so that name finds it. Without an old name
// the step ends with my_rc unchanged, and the remaining steps of the mask still run.
void TOLVA_KARV::modifyAttrName(ResBase *res) {
  std::unique_ptr<char[]> old(getOldName(res));
  if (old == nullptr) {
    log("ModifyAttrName: Resource does not have an old name!");
    return;
  }
  // TOO_LONG is a text that stands in place of a name, so it is compared by content and must not
  // be looked up as if it were one.
  ZelResource *engine = std::strcmp(old.get(), TOO_LONG) != 0 ? my_karve->findResource(old.get()) : nullptr;
  if (engine == nullptr) {
    setRc(RC_NOGO);
    log("ModifyAttrName: Unable to find old KARV resource for", res);
    return;
  }
  std::unique_ptr<char[]> name(getName(res));
  // Each test guards the next: the rename is tried only with a name that fits and that no engine
  // resource has yet. Here 0 means failure, the reverse of the Zel_Ins calls.
  if (std::strcmp(name.get(), TOO_LONG) == 0) {
    setRc(RC_NOGO);
    log("ModifyAttrName: New name too long for", res->getName(true));
  } else if (my_karve->findResource(name.get()) != nullptr) {
    setRc(RC_NOGO);
    log("ModifyAttrName: KARV Resource with new name already exists for", res);
  } else if (engine->rename(name.get()) == 0) {
    setRc(RC_NOGO);
    log("ModifyAttrName: KARV Rename failed for", res);
  }
}

void TOLVA_KARV::modifyAttrRG(ResBase *res) {
  if (whatIs(res) != RESGROUP) {
    setRc(RC_NOGO);
    log("ModifyAttrRG: called for non RG resource", res);
    return;
  }
  ZelResource *engine = engineResource(res, "ModifyAttrRG: Unable to find KARV resource for");
  if (engine == nullptr) return;
  log("ModifyAttrRG: Processing", res);
  std::unique_ptr<char[]> name(getName(res));
  updateRGAttr(engine, static_cast<RG *>(res)->getAttr(), name.get());
  // The result can be ignored, because a failure has already set my_rc and that stops the later
  // steps of modifyAttr.
  selectByName(name.get(), "ModifyAttrRG, Processing");
}

void TOLVA_KARV::modifyAttrAttr(ResBase *res) {
  ZelResource *engine = findEngine(res);
  if (engine == nullptr) {
    setRc(RC_NOGO);
    log("ModifyAttrAttr, processing", res);
    log("Unable to find KARV resource for TOLVA resource");
    return;
  }
  log("ModifyAttrAttr: Processing", res);
  // The cast holds only for an equivalency, so the kind is tested first; other resources pass 0 as
  // their policy.
  const uint32_t policy =
      res->getKind() == EQUIVALENCY ? static_cast<uint32_t>(static_cast<Equivalency *>(res)->getPolicy()) : 0;
  updateResAttr(whatIs(res), engine, res->getAttr(), policy);
}

void TOLVA_KARV::modifyAttrRGExcludeList(ResBase *res) {
  if (whatIs(res) != RESGROUP) {
    setRc(RC_NOGO);
    log("ModifyAttrRGExcludeList: called for non RG resource", res);
    return;
  }
  ZelResource *engine = engineResource(res, "ModifyAttrRGExcludeList: Unable to find KARV resource for");
  if (engine == nullptr) return;
  long count = 0;
  const std::string text =
      joinEngineNames(static_cast<RG *>(res)->getExcludedNodes(), count,
                      "ModifyAttrRGExcludeList: Node name with a blank left out");
  std::unique_ptr<char[]> name(getName(res));
  if (!selectByName(name.get(), "ModifyAttrRGExcludeList, Processing")) return;
  // The list is replaced as a whole, and number and text must agree: nodes n1 and n2 go as 2 and
  // "n1 n2". An empty list goes as 0 with a null text, not an empty one.
  engine->setVar("resource/exclude/list", count, text.empty() ? nullptr : text.c_str());
  log("ModifyAttrRGExcludeList: Set the exclude list to", text.c_str());
}

// With updateConfig the method opens and completes its own configuration update and removes the
// old subscriptions first. Without it, it only adds relationships and the initial-event variable,
// with no evaluation.
void TOLVA_KARV::modifyAttrSubscriptionList(ResBase *res, bool updateConfig) {
  ZelResource *engine = engineResource(res, "ModifySubscription: Unable to find KARV resource for");
  if (engine == nullptr) return;
  std::unique_ptr<char[]> name(getName(res));
  if (updateConfig) {
    if (const int updated = my_karve->Zel_Ins_Update_Configuration("TOLVA Resources", 1); updated != 0) {
      setRc(RC_NOGO);
      log("ModifySubscription: Update_Configuration failed", static_cast<long>(updated));
      return;
    }
  }
  const char *agent[] = {AGENT_NAME};
  const Zel_String_Array agentArray{1, agent};
  if (!accepted(my_karve->Zel_Ins_Clear_Resource_Selection())) {
    setRc(RC_OH_NO);
    log("SelectResource: Clear_Resource_Selection failed");
    return;
  }
  // The relationship calls below name just the relationship and the resource; the agent comes in
  // through this selection.
  my_karve->Zel_Ins_Add_By_Name(&agentArray);
  if (updateConfig) {
    // Old subscriptions go before the current ones are added, so that one dropped from the object
    // does not live on in the engine.
    my_karve->Zel_Ins_Remove_Relationship("SubscribeEvent", name.get(), 1);
    if (my_rc == RC_SNO || my_rc == RC_OH_NO) {
      setRc(RC_OH_NO);
      log("ModifySubscription: Unable to remove pending subscriptions for ", res);
      return;
    }
    eventlog("ModifySubscription: Remove pending subscriptions for ", res);
  }
  const std::vector<ResBase::subscription> subs = res->getSubscriptions();
  // Adds the subscriptions whose filter bit 0 equals the argument: a filter of 3 belongs to the
  // true pass, 2 to the false one. The result says whether there were any, but a failure also
  // gives false, so my_rc must be looked at first.
  auto relate = [&](bool initial) {
    bool any = false;
    for (const ResBase::subscription &sub : subs) {
      if (((sub.EventFilter & 1) != 0) != initial) continue;
      // The consumer's name becomes part of a relationship name.
      if (sub.Consumer.find('/') != std::string::npos) {
        log("ModifySubscription: Consumer with a \"/\" left out", sub.Consumer.c_str());
        continue;
      }
      any = true;
      // Consumer c1 with event family 3 becomes "SubscribeEvent/c1/3".
      const std::string relationship = "SubscribeEvent/" + sub.Consumer + "/" + std::to_string(sub.EventFamily);
      log("ModifySubscription: Establish subscription ", relationship.c_str());
      my_karve->Zel_Ins_Add_Relationship(relationship.c_str(), name.get());
      if (my_rc != RC_OK) {
        setRc(RC_NOGO);
        log("ModifySubscription: Unable to establish subscription ", relationship.c_str());
        return false;
      }
    }
    return any;
  };
  if (!subs.empty()) {
    const bool initial = relate(true);
    if (my_rc != RC_OK) return;
    if (initial) {
      // At this point only the subscriptions with bit 0 set have been added; the others follow
      // after the evaluation.
      engine->setVar("resource/initial/event", 1, "Deliver Initial Event");
      if (updateConfig)
        if (const int evaluated = my_karve->Zel_Ins_Evaluate(); evaluated != 0) {
          setRc(RC_OH_NO);
          log("Deliver Event Processing", res);
          log("Evaluate failed", static_cast<long>(evaluated));
        }
    }
    my_karve->Zel_Ins_Add_By_Name(&agentArray);
    if (my_rc == RC_SNO || my_rc == RC_OH_NO) {
      setRc(RC_OH_NO);
      log("ModifySubscription: Unable to locate Tolva agent");
      return;
    }
    relate(false);
    if (my_rc != RC_OK) return;
  }
  if (updateConfig)
    if (const int completed = my_karve->Zel_Ins_Complete_Configuration(); completed != 0) {
      setRc(RC_OH_NO);
      log("ModifySubscription: Complete_Configuration failed", static_cast<long>(completed));
    }
}

KARV_RC TOLVA_KARV::setSuspended(ResBase *res, bool suspended) {
  my_rc = RC_OK;
  if (!checked("SetSuspended")) return my_rc;
  ZelResource *engine = engineResource(res, "SetSuspended: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return my_rc;
  // The diagnostic report compares this number with 1 to print its line on suspended recovery.
  engine->setVar("flag/suspended", suspended ? 1 : 0, suspended ? "Recovery suspended" : "Recovery resumed");
  eventlog(suspended ? "Resource recovery suspended" : "Resource recovery resumed", res);
  return my_rc;
}

// Fail-over and publishers.

KARV_RC TOLVA_KARV::initiateFailover(ResBase *eqv, ResList *memberList) {
  // Held from the start so that the early returns free the list too; release() later hands it to
  // joinEngineNames, which deletes it.
  std::unique_ptr<ResList> owned(memberList);
  my_rc = RC_OK;
  if (!checked("InitiateFailover")) return my_rc;
  std::unique_ptr<char[]> name(getName(eqv));
  ZelResource *engine = findEngine(eqv);
  if (engine == nullptr) {
    setRc(RC_NOGO);
    log("InitiateFailover: Unable to find KARV resource for", name.get());
    return my_rc;
  }
  long count = 0;
  const std::string text =
      joinEngineNames(owned.release(), count, "InitiateFailover: Member name with a blank left out");
  if (!selectByName(name.get(), "InitiateFailover, Processing")) return my_rc;
  // The members are excluded for a single evaluation: set the list, evaluate, then empty it again.
  engine->setVar("resource/exclude/list", count, text.empty() ? nullptr : text.c_str());
  log("InitiateFailover: Set the exclude list to", text.c_str());
  // A failed evaluation is only logged, so that the code still goes on to empty the list.
  if (const int evaluated = my_karve->Zel_Ins_Evaluate(); evaluated != 0)
    log("InitiateFailover: Evaluate gave non-zero rc", static_cast<long>(evaluated));
  if (!selectByName(name.get(), "InitiateFailover, Processing")) return my_rc;
  engine->setVar("resource/exclude/list", 0, nullptr);
  return my_rc;
}

KARV_RC TOLVA_KARV::setPublishers(const char *text) {
  my_rc = RC_OK;
  if (!checked("SetPublisher")) return my_rc;
  ZelResource *cluster = my_karve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_SNO);
    log("SetPublisher: Unable to find KARV resource for TOLVA Cluster resource");
    return my_rc;
  }
  // A null or empty text counts as "NONE", which matches neither word below and gives mask 0.
  const char *setting = text != nullptr && *text != '\0' ? text : "NONE";
  // The words are searched for anywhere in the text, with case: "ALL" gives 1, "WQT" 2, and a text
  // with both 3.
  const int mask = (std::strstr(setting, "ALL") != nullptr ? 1 : 0) | (std::strstr(setting, "WQT") != nullptr ? 2 : 0);
  // Kept even when no publisher is registered; one that is registered gets the mask at once.
  sv_pubs = mask;
  if (sv_tolva_pub != nullptr) sv_tolva_pub->setPublishers(mask);
  cluster->setVar("flag/publish", mask, setting);
  eventlog("SetPublisher: ", setting);
  return my_rc;
}
