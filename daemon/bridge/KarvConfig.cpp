// The trees waiting to be made in the engine, and the configuration pass that makes them.
#include <algorithm>
#include <cstdio>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/ResBase.h"
#include "engine/facade/Zel_KARVE.h"

// Keeps a chain of root resources and makes them in the engine in one configuration pass. Defining
// or deleting a resource only changes the chain and raises config_sync_needed; Sync_Config does
// nothing until that flag is up, and raises it again after an error so that a later call repeats
// the work. A root is marked in use when it joins the chain, and a deletion takes the mark off
// only if no pass has committed the root.
void TOLVA_KARV::destroyConfiguration(const Configuration &entry) {
  // A committed root keeps the engine's mark until the engine drops its resource.
  if (!entry.committed) entry.root->inUse(false);
}

int TOLVA_KARV::Add_Configuration(ResBase *root) {
  if (!Find_Config(root)) {
    config_chain.push_front({root, false});
    root->inUse(true);
  }
  // Raised for a root already in the chain too, since its definition may have changed.
  config_sync_needed = true;
  return 0;
}

int TOLVA_KARV::Delete_Configuration(ResBase *root) {
  auto at = std::find_if(config_chain.begin(), config_chain.end(),
                         [root](const Configuration &entry) { return entry.root == root; });
  if (at == config_chain.end()) return 0;
  // Copied because erase ends the entry that the iterator points to.
  const Configuration entry = *at;
  config_chain.erase(at);
  destroyConfiguration(entry);
  config_sync_needed = true;
  return 0;
}

bool TOLVA_KARV::Find_Config(ResBase *root) const {
  return std::any_of(config_chain.begin(), config_chain.end(),
                     [root](const Configuration &entry) { return entry.root == root; });
}

void TOLVA_KARV::Sync_Config() {
  if (!config_sync_needed) return;
  config_sync_needed = false;
  log("Sync_Config: Updating resource configuration");
  eventlog("Resyncing configuration...");
  if (const int updated = my_karve->Zel_Ins_Update_Configuration("TOLVA Resources", 2); updated != 0) {
    setRc(RC_OH_NO);
    log("Sync_Config: Update_Configuration failed", static_cast<long>(updated));
    // The pass did not happen: the next command must try it again.
    config_sync_needed = true;
    return;
  }
  log("Sync_Config: Starting loop");
  ++config_token;
  static constexpr uint32_t allNodes[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  for (Configuration &entry : config_chain) {
    // An error already in my_rc before the pass stops it here as well. The update is still
    // completed below.
    if (my_rc != RC_OK) break;
    char at[32];
    std::snprintf(at, sizeof at, "%p", static_cast<void *>(&entry));
    log("Sync_Config: Processing config at", at);
    makeResource(entry.root, allNodes);
    log("Sync_Config: makeResource completed");
    // Set even if makeResource left an error; from now on a deletion leaves the in-use mark to the
    // engine.
    entry.committed = true;
  }
  log("Sync_Config: Completed loop");
  if (const int completed = my_karve->Zel_Ins_Complete_Configuration(); completed != 0) {
    setRc(RC_OH_NO);
    log("Sync_Config: Complete_Configuration failed", static_cast<long>(completed));
  } else {
    log("Sync_Config: Updated complete");
    eventlog("Resyncing complete");
  }
  if (my_rc != RC_OK) config_sync_needed = true;
}

KARV_RC TOLVA_KARV::defineResource(ResBase *res) {
  my_rc = RC_OK;
  if (checked("DefineResource")) Add_Configuration(res);
  return my_rc;
}

KARV_RC TOLVA_KARV::deleteResource(ResBase *res) {
  my_rc = RC_OK;
  if (checked("DeleteResource")) Delete_Configuration(res);
  return my_rc;
}
