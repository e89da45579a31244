// Commands on trees and on the cluster: selections, the test for a tree that is down, the
// deactivate, cancel and reset requests, locks counted per tree top, and the cluster's
// quorum, session and automation mode.
#include <memory>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Root.h"
#include "engine/facade/Zel_KARVE.h"

namespace {

// Used for clearing a selection, where 4 counts as success beside 0. Adding names and changing
// requests must return 0.
bool accepted(int result) { return result == 0 || result == 4; }

}  // namespace

std::string TOLVA_KARV::handleText(ResBase *res) const {
  // The test with holds comes first so that asking for a text does not enter a new resource; one
  // without a handle gets the text for 0.
  return its_Handles.holds(res) ? const_cast<EngineHandles &>(its_Handles).enter(res) : EngineHandles::text(0);
}

// Replaces the engine's selection with the given tops, added in blocks of ten: 23 tops make blocks
// of 10, 10 and 3. my_rc must be RC_OK on entry, or the loop returns before the first name. The
// outcome is left in my_rc, and after a failure the selection may be partial.
void TOLVA_KARV::selectTrees(const std::vector<ResBase *> &tops) {
  log("SelectTrees: Entering");
  if (!accepted(my_karve->Zel_Ins_Clear_Resource_Selection())) {
    setRc(RC_OH_NO);
    log("SelectTrees: Clear_Resource_Selection failed");
    return;
  }
  std::vector<std::unique_ptr<char[]>> names;
  auto addBlock = [&] {
    std::vector<const char *> block;
    // The block only borrows the texts; names owns them and is cleared after the engine call has
    // returned.
    for (const auto &name : names) block.push_back(name.get());
    const Zel_String_Array array{static_cast<Zel_Int>(block.size()), block.data()};
    const int added = my_karve->Zel_Ins_Add_By_Name(&array);
    names.clear();
    if (added == 0) return true;
    setRc(RC_OH_NO);
    log("SelectTrees: Add_By_Name failed");
    return false;
  };
  for (ResBase *top : tops) {
    if (my_rc != RC_OK) return;
    log("SelectTrees: Selecting resource", top);
    names.emplace_back(getName(top));
    if (names.size() == 10) {
      log("SelectTrees: Selecting block of 10");
      if (!addBlock()) return;
    }
  }
  // Adds what is left after the last full block. An exact multiple of ten leaves nothing, so no
  // empty block is sent.
  if (!names.empty()) {
    log("SelectTrees: Selecting odd group of", static_cast<long>(names.size()));
    if (!addBlock()) return;
  }
  log("SelectTrees: Complete");
}

// Common start of the commands: resets my_rc, then checks and synchronizes. On false the reason is
// in my_rc, which callers return as it is.
bool TOLVA_KARV::treeCommand(const char *label, const char *syncLine) {
  my_rc = RC_OK;
  return checked(label) && synced(syncLine);
}

// RC_OK means the tree is down and RC_NOGO that it is not down yet; other codes mean that the test
// could not be made.
KARV_RC TOLVA_KARV::testResource(ResBase *res) {
  if (!treeCommand("TestResource", "TestResurce: Bad RC from Sync_Config")) return my_rc;
  ZelResource *engine = findEngine(res);
  if (engine == nullptr) {
    setRc(RC_SNO);
    log("TestResource, Processing", res);
    log("Unable to find KARV resource for TOLVA resource");
    return my_rc;
  }
  // Evaluated first so that the observed status read below reflects the engine's current input.
  if (my_karve->Zel_Ins_Evaluate() != 0) {
    setRc(RC_OH_NO);
    log("TestResource, Processing", res);
    log("Evaluate failed");
    return my_rc;
  }
  // Only the listed values count as not down. Any other, 0 included, leaves RC_OK.
  switch (engine->getVarInt("status/observed")) {
    case 256: case 512: case 1024: case 2048: case 4096: case 8192:
      setRc(RC_NOGO);  // not down yet
      break;
    default:
      break;
  }
  return my_rc;
}

// Puts a desired status of 4, the value a stop request uses, on the selected resource. Its source
// "tolva" differs from the operators' and schedulers' sources, so cancelResource can remove this
// request without touching theirs. Nothing is evaluated here.
KARV_RC TOLVA_KARV::deactivateResource(ResBase *res) {
  if (!treeCommand("DeactivateResource", "DeactivateResource: Bad RC from Sync_Config")) return my_rc;
  selectResource(res);
  if (my_rc != RC_OK) return my_rc;
  if (my_karve->Zel_Ins_Add_Request("desiredStatus", "tolva", "Deactivate Tree", 4, 0x02720000, 0x100, 0, 0,
                                    nullptr) != 0) {
    setRc(RC_OH_NO);
    log("DeactivateResource, Processing", res);
    log("Add_Request for deactivateTree failed");
  } else {
    eventlog("Resource deactivation requested", res);
  }
  return my_rc;
}

KARV_RC TOLVA_KARV::cancelResource(ResBase *res) {
  if (!treeCommand("CancelResource", "CancelResource: Bad RC from Sync_Config")) return my_rc;
  // Remove_Request names no resource but works on the selection, so the resource has to be
  // selected first.
  selectResource(res);
  if (my_rc != RC_OK) return my_rc;
  if (my_karve->Zel_Ins_Remove_Request("desiredStatus", "tolva") != 0) {
    setRc(RC_OH_NO);
    log("CancelResource, Processing", res);
    log("Remove_Request failed");
  } else {
    eventlog("Resource activation/deactivation cancelled", res);
  }
  return my_rc;
}

// Keeps the reset request in place for one evaluation: select, add, evaluate, select again,
// remove. Removing it before the evaluation would leave the engine nothing to act on.
KARV_RC TOLVA_KARV::resetResource(ResBase *res, Node *node) {
  if (!treeCommand("ResetResource", "ResetResource: Bad RC from Sync_Config")) return my_rc;
  selectResource(res);
  if (my_rc != RC_OK) return my_rc;
  const std::string nodeText = handleText(node);
  // The variable borrows nodeText, which therefore has to live until Add_Request returns.
  Zel_Variable variable{"request/reset/node", 0, nodeText.c_str()};
  const Zel_Variable_Array variables{1, &variable};
  if (my_karve->Zel_Ins_Add_Request("reset", "tolva", "Reset Tree", 1, 0x03720000, 0x100, 0, 0, &variables) != 0) {
    setRc(RC_OH_NO);
    log("ResetResource, Processing", res);
    log("Add_Request failed");
    return my_rc;
  }
  if (my_karve->Zel_Ins_Evaluate() != 0) {
    setRc(RC_OH_NO);
    log("ResetResource, Processing", res);
    log("Evaluate failed");
    return my_rc;
  }
  // The removal works on the selection, so it is made anew after the evaluation.
  selectResource(res);
  if (my_rc != RC_OK) return my_rc;
  if (my_karve->Zel_Ins_Remove_Request("reset", "tolva") != 0) {
    setRc(RC_OH_NO);
    log("Remove_Request failed");
  } else {
    eventlog("Resource reset requested", res);
  }
  return my_rc;
}

// Lock counts.

uint32_t TOLVA_KARV::incrementLock(ZelResource *r) {
  const uint32_t count = r->getVarInt("lock/count") + 1;
  r->setVarInt("lock/count", count);
  return count;
}

uint32_t TOLVA_KARV::decrementLock(ZelResource *r) {
  uint32_t count = r->getVarInt("lock/count");
  // The count never goes below 0; the unsigned value would wrap to a huge number. Since 0 is
  // returned here too, the result alone does not show whether a lock was held.
  if (count == 0) {
    log("DecrementLock: Lock count already 0");
    return 0;
  }
  r->setVarInt("lock/count", --count);
  return count;
}

bool TOLVA_KARV::releasesLastLock(ZelResource *r) {
  // Read before the decrement to tell the two zeros apart: a count of 1 gives true, while 2 gives
  // false and so does a count already at 0.
  const bool held = r->getVarInt("lock/count") > 0;
  return decrementLock(r) == 0 && held;
}

// Tells whether the resource was met before in this lock_cycle, and marks it as met. Callers raise
// lock_cycle before their loop, so that a tree listed twice is counted once per call.
bool TOLVA_KARV::lockAlreadyChecked(ZelResource *r) {
  const bool checkedBefore = r->getVarInt("lock/check") == static_cast<uint32_t>(lock_cycle);
  r->setVarInt("lock/check", lock_cycle);
  return checkedBefore;
}

// Counts locks per resource and asks the engine only for the first. With noGlobalLock the caller
// answers for the KARVE lock, and the request carries the force variable; otherwise the lock is
// obtained and released here.
KARV_RC TOLVA_KARV::lockResource(ResBase *res, bool noGlobalLock) {
  my_rc = RC_OK;
  if (!checked("LockResource")) return my_rc;
  log("LockResource: Called for", res);
  if (!noGlobalLock && !obtainLock(1, "LockResource: Unable to obtain KARVE lock - rc")) return my_rc;
  // Each return after obtainLock has to go through this, or the KARVE lock would stay held. With
  // noGlobalLock it only hands back my_rc.
  auto release = [&] { return noGlobalLock ? my_rc : releaseWith("LockResource: Unable to release KARVE lock - rc"); };
  Sync_Config();
  if (my_rc != RC_OK) {
    log("LockRequest: Bad RC from Sync_Config");
    setRc(RC_OH_NO);
    return release();
  }
  ZelResource *engine = findEngine(res);
  if (engine == nullptr) {
    log("LockResource, Processing", res);
    log("Unable to find KARV resource for TOLVA resource");
    return release();
  }
  // Above 1 the engine already has a lock request for this resource, so the count is all that
  // changes.
  if (incrementLock(engine) > 1) {
    log("LockResource: Already locked");
    return release();
  }
  selectResource(res);
  if (my_rc != RC_OK) {
    decrementLock(engine);  // the count is the engine's: given back before the lock goes
    return release();
  }
  Zel_Variable force{"request/lock/force", 1, "Force"};
  const Zel_Variable_Array forced{1, &force};
  if (my_karve->Zel_Ins_Add_Request("lock", "tolva", "Test and grant order lock", 1, 0, 0, 0, 0,
                                    noGlobalLock ? &forced : nullptr) != 0) {
    setRc(RC_OH_NO);
    log("LockResource, Processing", res);
    log("Add_Request failed");
    decrementLock(engine);
    return release();
  }
  // The engine decides about the lock during evaluation; "lock/status" means nothing for this
  // request before it.
  if (my_karve->Zel_Ins_Evaluate() != 0) {
    setRc(RC_OH_NO);
    log("LockResource, Processing", res);
    log("Evaluate failed");
    return release();
  }
  if (engine->getVarInt("lock/status") != 1) {
    // Not granted: the count is given back, and with it the request if no other lock remains. The
    // selection made above still stands for the removal. RC_NOGO then tells the caller that the
    // lock was refused.
    if (decrementLock(engine) == 0 && my_karve->Zel_Ins_Remove_Request("lock", "tolva") != 0) {
      setRc(RC_OH_NO);
      log("LockResource, Processing", res);
      log("Remove_Request failed");
      return release();
    }
    setRc(RC_NOGO);
  }
  const KARV_RC result = release();
  log(result != RC_OK ? "LockResource: Completed, lock NOT granted" : "LockResource: Completed, lock granted");
  return result;
}

// Mirror of lockResource: each call takes one from the count, and only the last one removes the
// engine's request.
KARV_RC TOLVA_KARV::unlockResource(ResBase *res, bool noGlobalLock) {
  my_rc = RC_OK;
  if (!checked("UnlockResource")) return my_rc;
  log("UnlockResource: Called for", res);
  if (!noGlobalLock && !obtainLock(1, "UnlockResource: Unable to obtain KARVE lock - rc")) return my_rc;
  auto release = [&] {
    return noGlobalLock ? my_rc : releaseWith("UnlockResource: Unable to release KARVE lock - rc");
  };
  if (!synced("UnlockResource: Bad RC from Sync_Config")) return release();
  ZelResource *engine = findEngine(res);
  if (engine == nullptr) {
    log("UnlockResource, Processing", res);
    log("Unable to find KARV resource for TOLVA resource");
    return release();
  }
  // Also false when the count was already 0, so an unlock without a lock never reaches
  // Remove_Request.
  if (!releasesLastLock(engine)) {
    log("UnlockResource: Other locks remain");
    return release();
  }
  // Selected only now, since nothing needs removing while other locks remain.
  selectResource(res);
  if (my_rc != RC_OK) {
    // The lock request stays: the count does too, so that a later unlock can remove it.
    incrementLock(engine);
    setRc(RC_NOGO);
    return release();
  }
  if (my_karve->Zel_Ins_Remove_Request("lock", "tolva") != 0) {
    setRc(RC_OH_NO);
    log("UnlockResource, Processing", res);
    log("Remove_Request for UnlockResource failed");
    return release();
  }
  const KARV_RC result = release();
  if (result == RC_OK) log("UnlockResource: Complete");
  return result;
}

// Holds the KARVE lock around lockResource, which obtains and releases it once more because it
// gets false. obtainLock must therefore nest, with one release for each success.
KARV_RC TOLVA_KARV::lockTree(Root *root) {
  my_rc = RC_OK;
  if (!checked("LockTree") || !obtainLock(1, "LockTree: Unable to obtain KARVE lock - rc")) return my_rc;
  const KARV_RC result = lockResource(root->getBase(), false);
  // The result was saved before the release, and a failed release turns even a granted lock into
  // RC_OH_NO.
  return releaseLock("LockTree: Unable to release KARVE lock - rc") ? result : RC_OH_NO;
}

KARV_RC TOLVA_KARV::unlockTree(Root *root) {
  my_rc = RC_OK;
  if (!checked("UnlockTree") || !obtainLock(1, "UnlockTree: Unable to obtain KARVE lock - rc")) return my_rc;
  const KARV_RC result = unlockResource(root->getBase(), false);
  return releaseLock("UnlockTree: Unable to release KARVE lock - rc") ? result : RC_OH_NO;
}

// Locks a set of trees with one request and one evaluation for those not yet locked. It counts
// each top, selects the new ones, adds the request, evaluates and reads each "lock/status". If one
// tree is refused, the counts of the whole call are taken back.
KARV_RC TOLVA_KARV::lockTrees(const ResList &rootList) {
  my_rc = RC_OK;
  if (!checked("LockTrees")) return my_rc;
  log("LockTrees: Entered");
  if (!obtainLock(1, "LockTrees: Unable to obtain KARVE lock - rc")) return my_rc;
  auto release = [this] { return releaseWith("LockTree: Unable to release KARVE lock - rc"); };
  if (!synced("LockTrees: Bad RC from Sync_Config")) return release();
  // A new cycle makes the marks of earlier calls stale, so each tree is counted afresh.
  ++lock_cycle;
  std::vector<ResBase *> newlyLocked;          // their count became 1: selected, requested, checked
  std::vector<ZelResource *> alreadyLocked;    // their count went above 1: only counted
  for (ResBase *entry : rootList) {
    if (my_rc != RC_OK) break;
    // The cast has no check: the list must hold Root objects only.
    ResBase *top = static_cast<Root *>(entry)->getBase();
    log("LockTrees: Checking", top);
    ZelResource *engine = findEngine(top);
    // A top the engine does not have is logged and left out of both lists, and the loop goes on
    // with the others.
    if (engine == nullptr) {
      log("LockTrees: Processing", top);
      log("Unable to find KARV resource for TOLVA resource");
    } else if (lockAlreadyChecked(engine)) {
      log("LockTrees: Tree already checked!");
    } else if (incrementLock(engine) == 1) {
      log("LockTrees: Tree not locked");
      newlyLocked.push_back(top);
    } else {
      log("LockTrees: Tree already locked");
      alreadyLocked.push_back(engine);
    }
  }
  // A failed call gives back every count it added: the daemon's caller then unlocks only
  // its own marks.
  auto undo = [&] {
    // These were locked before this call, so taking one off leaves at least 1 and their request
    // must stay.
    for (ZelResource *engine : alreadyLocked) decrementLock(engine);
    // unlockTopsLocked starts a cycle of its own, so the marks set above do not make it skip these
    // tops. It also resets my_rc.
    return newlyLocked.empty() ? RC_OK : unlockTopsLocked(newlyLocked);
  };
  // With nothing new to lock there is no request to add and no status to read.
  if (newlyLocked.empty()) {
    log("LockTrees: All trees already locked");
    return release();
  }
  log("LockTrees: Selecting unlocked trees");
  selectTrees(newlyLocked);
  log("LockTrees: Back from selecting trees, my_rc", static_cast<long>(my_rc));
  if (my_rc != RC_OK) return release();
  log("LockTrees: Creating lock request");
  if (const int added = my_karve->Zel_Ins_Add_Request("lock", "tolva", "Test and grant order lock", 1, 0, 0, 0, 0,
                                                       nullptr);
      added != 0) {
    setRc(RC_OH_NO);
    log("LockTrees: Add_Request for lockTrees failed, rc", static_cast<long>(added));
    return release();
  }
  log("LockTrees: Evaluating");
  if (my_karve->Zel_Ins_Evaluate() != 0) {
    setRc(RC_OH_NO);
    log("LockTrees: Evaluate for lockTrees failed");
    return release();
  }
  for (ResBase *top : newlyLocked) {
    if (my_rc != RC_OK) break;
    log("LockTrees: Checking tree", top);
    ZelResource *engine = findEngine(top);
    // This top was found when it was counted, so its absence now is an error, unlike in the first
    // loop.
    if (engine == nullptr) {
      setRc(RC_SNO);
      log("LockTrees, Processing", top);
      log("Unable to find KARV resource for TOLVA resource");
      return release();
    }
    if (engine->getVarInt("lock/status") == 1) {
      log("LockTree: Tree locked");
    } else {
      log("LockTrees: Tree not locked, value", static_cast<long>(engine->getVarInt("lock/status")));
      log("LockTrees: Var request/lock", static_cast<long>(engine->getVarInt("request/lock")));
      // Ends the loop at the first refusal, as one is enough to take back the whole set.
      setRc(RC_NOGO);
    }
  }
  if (my_rc == RC_NOGO) {
    log("LockTrees: One or more trees not locked, removing lock request");
    if (const KARV_RC undone = undo(); undone != RC_OK) {
      log("LockTrees: UnlockTrees failed", static_cast<long>(undone));
      my_rc = undone;
      return release();
    }
    // A successful undo has left RC_OK in my_rc, so the refusal is put back for the caller. A
    // failed undo returns its own code instead.
    my_rc = RC_NOGO;
  }
  const KARV_RC result = release();
  log(result == RC_OK ? "LockTrees: Complete, lock granted" : "LockTrees: Complete, lock NOT granted");
  return result;
}

// Shared by unlockTrees and the undo of lockTrees, both of which hold the KARVE lock. It lowers
// each count once and removes the request from the tops that reach 0. With counts 2 and 1, the
// first top drops to 1 and keeps its request, and only the second is selected.
KARV_RC TOLVA_KARV::unlockTopsLocked(const std::vector<ResBase *> &tops) {
  my_rc = RC_OK;
  ++lock_cycle;
  std::vector<ResBase *> last;
  for (ResBase *top : tops) {
    if (my_rc != RC_OK) break;
    log("UnlockTrees: Checking", top);
    ZelResource *engine = findEngine(top);
    if (engine == nullptr) {
      log("UnlockTrees: Processing", top);
      log("Unable to find KARV resource for TOLVA resource");
    } else if (lockAlreadyChecked(engine)) {
      log("UnlockTrees: Tree already checked!");
    } else if (releasesLastLock(engine)) {
      log("UnlockTrees: Unlocking last lock");
      last.push_back(top);
    } else {
      log("UnlockTrees: Other locks remain");
    }
  }
  // Returns before selectTrees, so that no removal is sent for an empty selection.
  if (last.empty()) {
    log("UnlockTrees: All trees remain locked");
    return my_rc;
  }
  log("UnlockTrees: Selecting trees to unlock");
  selectTrees(last);
  log("UnlockTrees: Back from selecting trees, my_rc", static_cast<long>(my_rc));
  if (my_rc != RC_OK) return my_rc;
  // One call removes the request from all the tops selected above.
  if (my_karve->Zel_Ins_Remove_Request("lock", "tolva") != 0) {
    setRc(RC_OH_NO);
    log("UnlockTrees: Remove_Request for unlockTrees failed");
  }
  return my_rc;
}

KARV_RC TOLVA_KARV::unlockTrees(const ResList &rootList) {
  my_rc = RC_OK;
  if (!checked("UnlockTrees")) return my_rc;
  log("UnlockTrees: Entered");
  if (!obtainLock(1, "UnlockTrees: Unable to obtain KARVE lock - rc")) return my_rc;
  // The block is skipped when synchronization fails, but the release after it runs in either case.
  if (synced("UnlockTrees: Bad RC from Sync_Config")) {
    std::vector<ResBase *> tops;
    for (ResBase *entry : rootList) tops.push_back(static_cast<Root *>(entry)->getBase());
    // The return value is not needed here, as the same code stays in my_rc.
    unlockTopsLocked(tops);
  }
  const KARV_RC result = releaseWith("UnlockTrees: Unable to release KARVE lock - rc");
  log("UnlockTrees: Leaving");
  return result;
}

// The cluster's flags.

KARV_RC TOLVA_KARV::clusterFlag(const char *label, const char *syncLine, const char *missing, const char *variable,
                                long value, const char *text, const char *event) {
  // Resets my_rc, checks and synchronizes first, so the lookup of "Cluster" sees the current
  // configuration.
  if (!treeCommand(label, syncLine)) return my_rc;
  ZelResource *cluster = my_karve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_SNO);
    log(missing);
    return my_rc;
  }
  // Set directly on the cluster resource, without selection, request or evaluation.
  cluster->setVar(variable, value, text);
  eventlog(event);
  return my_rc;
}

KARV_RC TOLVA_KARV::setQuorum(bool in_quorum, bool in_pending) {
  // in_quorum wins over in_pending: both true gives 0. Without quorum, a pending loss is 3 and a
  // plain one is 1; the texts below follow the same order.
  const long value = in_quorum ? 0 : in_pending ? 3 : 1;
  return clusterFlag("SetQuorum", "SetQuorum: Bad RC from Sync_Config",
                     "SetQuorum: Unable to find KARV resource for TOLVA Cluster resource", "flag/quorum", value,
                     in_quorum ? "Quorum achieved" : in_pending ? "Quorum lost, pending" : "Quorum lost",
                     in_quorum    ? "*** In Quorum ***"
                     : in_pending ? "*** Out of Quorum (pending) ***"
                                  : "*** Out of Quorum ***");
}

// As with the quorum flag, 0 is the good state: in session sets 0 and out of session sets 1.
KARV_RC TOLVA_KARV::setSession(bool in_session) {
  return clusterFlag("SetSession", "SetSession: Bad RC from Sync_Config",
                     "SetSession: Unable to find KARV resource for TOLVA Cluster resource", "flag/session",
                     in_session ? 0 : 1, in_session ? "In session with WQT" : "Out of session with WQT",
                     in_session ? "*** In Session ***" : "*** Out of Session ***");
}

// Writes 1 to "flag/mode", the variable stopKARV sets back, so the later of the two calls decides
// the mode.
KARV_RC TOLVA_KARV::startKARV() {
  return clusterFlag("StartKARV", "StartKARV: Bad RC from Sync_Config",
                     "StartKARV: Unable to find KARV resource for TOLVA Cluster resource", "flag/mode", 1,
                     "Ready to issue orders", "*** TOLVA_KARV Started ***");
}

// Sets the mode to 2 for a delayed shutdown and to 0 for an immediate stop. Only the flag and the
// event are written; requests and locks are not touched here.
KARV_RC TOLVA_KARV::stopKARV(bool delayed) {
  return clusterFlag("StopKARV", "StopKARV: Bad RC from Sync_Config",
                     "StopKARV: Unable to find KARV resource for TOLVA Cluster resource", "flag/mode", delayed ? 2 : 0,
                     delayed ? "Delayed Shutdown started" : "Stopped",
                     delayed ? "*** Cluster shutdown initiated ***" : "*** TOLVA_KARV Stopped ***");
}
