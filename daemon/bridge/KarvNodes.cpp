// Nodes in the engine: their resources in the configuration "TOLVA Nodes", the slots that
// give each node its block and bit of the node masks, and their exclusion.
#include <memory>

#include "daemon/bridge/TOLVA_KARV.h"
#include "engine/facade/Zel_KARVE.h"

// Finds a node's mask slot by comparing pointers. Slots run from 1 to MAX_NODES - 1, which leaves
// 0 free to mean that the node holds none.
int TOLVA_KARV::nodeSlot(Node *node) const {
  for (int slot = 1; slot < MAX_NODES; ++slot)
    if (my_nodes[slot] == node) return slot;
  return 0;
}

// Opens a configuration update, adds the node's resource, gives it a slot and closes the update.
// Once the update is open, a failure is only recorded in my_rc and control falls through, so
// Complete_Configuration is reached on each path.
KARV_RC TOLVA_KARV::defineNode(Node *node) {
  my_rc = RC_OK;
  log("DefineNode: Invoked");
  if (!checked("DefineNode")) return my_rc;
  log("DefineNode: Processing Node", node);
  log("DefineNode: Updating configuration");
  ++config_token;
  if (const int updated = my_karve->Zel_Ins_Update_Configuration("TOLVA Nodes", 1); updated != 0) {
    setRc(RC_OH_NO);
    log("DefineNode: Update_Configuration failed", static_cast<long>(updated));
    return my_rc;
  }
  log("DefineNode: Making resource");
  // All 128 bits are set, so the mask leaves no node slot out.
  static constexpr uint32_t allNodes[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  makeResource(node, allNodes);
  // getName returns a new char array that the caller owns, hence the array form of unique_ptr.
  std::unique_ptr<char[]> name(getName(node));
  ZelResource *engine = my_karve->findResource(name.get());
  if (engine == nullptr) {
    setRc(RC_OH_NO);
    log("DefineNode: Unable to find KARV resource for TOLVA node", node);
  } else {
    // A node keeps the slot it holds; a new one takes the lowest free slot.
    int slot = nodeSlot(node);
    for (int free = 1; slot == 0 && free < MAX_NODES; ++free)
      if (my_nodes[free] == nullptr) slot = free;
    if (slot == 0) {
      // The daemon goes on: the node stays out of every mask.
      setRc(RC_NOGO);
      log("DefineNode: To many nodes defined");
    } else {
      my_nodes[slot] = node;
      // Slots count from 1 but bits from 0, hence the subtraction. Slot 5 gives block 0 and bit 16
      // (1 << 4); slot 33 gives block 1 and bit 1.
      const long block = (slot - 1) / 32;
      const long bit = 1L << ((slot - 1) % 32);
      engine->setVarInt("node/block", block);
      engine->setVarInt("node/bit", bit);
      log("DefineNode: Node Block", block);
      log("DefineNode: Node Bit", bit);
    }
  }
  log("DefineNode: Closing configuration");
  if (my_karve->Zel_Ins_Complete_Configuration() != 0) {
    setRc(RC_OH_NO);
    log("DefineNode: Complete_Configuration failed");
  } else {
    log("DefineNode: Complete rc", static_cast<long>(my_rc));
  }
  return my_rc;
}

KARV_RC TOLVA_KARV::deleteNode(Node *node) {
  my_rc = RC_OK;
  if (!checked("DeleteNode")) return my_rc;
  ++config_token;
  if (my_karve->Zel_Ins_Update_Configuration("TOLVA Nodes", 1) != 0) {
    setRc(RC_OH_NO);
    log("DeleteNode: Update_Configuration failed");
    return my_rc;
  }
  // Delete_Resource takes no name and works on the current selection, so the selection is emptied
  // first; otherwise resources selected earlier could go along with the node. Both 0 and 4 are
  // accepted here.
  if (const int cleared = my_karve->Zel_Ins_Clear_Resource_Selection(); cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    log("DeleteNode: Clear_Resource_Selection failed");
    return my_rc;
  }
  std::unique_ptr<char[]> name(getName(node));
  const char *names[] = {name.get()};
  const Zel_String_Array array{1, names};
  if (my_karve->Zel_Ins_Add_By_Name(&array) != 0) {
    setRc(RC_NOGO);
    log("DeleteNode: Add_By_Name failed");
  } else if (my_karve->Zel_Ins_Delete_Resource() != 0) {
    setRc(RC_OH_NO);
    log("DeleteNode: Delete_Resource failed");
  }
  // The slot is given up even when the engine refused the deletion. defineNode may then hand it,
  // with its block and bit, to another node.
  if (const int slot = nodeSlot(node); slot != 0) {
    my_nodes[slot] = nullptr;
  } else {
    setRc(RC_SNO);
    log("DeleteNode: Node not indexed", node);
  }
  if (my_karve->Zel_Ins_Complete_Configuration() != 0) {
    setRc(RC_OH_NO);
    log("DeleteNode: Complete_Configuration failed");
  }
  return my_rc;
}

// suppressEvent adds the top bit of a 32-bit word: excluding writes 1 or 0x80000001, including
// writes 0 or 0x80000000, so bit 0 alone tells the state. An unknown action is reported through
// my_rc, which the callers return.
void TOLVA_KARV::actionNode(Node *node, Node_Action action, bool suppressEvent) {
  ZelResource *engine = engineResource(node, "ActionNode: Unable to find KARV resource for TOLVA node");
  if (engine == nullptr) return;
  if (action == EXCLUDE)
    engine->setVar("node/excluded", suppressEvent ? 0x80000001L : 1, "Excluded");
  else if (action == INCLUDE)
    engine->setVar("node/excluded", suppressEvent ? 0x80000000L : 0, "Included");
  else {
    setRc(RC_OH_NO);
    log("ActionNode: Unknown node action");
  }
}

KARV_RC TOLVA_KARV::excludeNode(Node *node) {
  my_rc = RC_OK;
  if (!checked("ExcludeNode")) return my_rc;
  actionNode(node, EXCLUDE, false);
  eventlog("Node excluded", node);
  return my_rc;
}

KARV_RC TOLVA_KARV::includeNode(Node *node) {
  my_rc = RC_OK;
  if (!checked("IncludeNode")) return my_rc;
  actionNode(node, INCLUDE, false);
  eventlog("Node no longer excluded", node);
  return my_rc;
}

KARV_RC TOLVA_KARV::excludeIfEmpty(Node *node) {
  my_rc = RC_OK;
  if (!checked("ExcludeIfEmpty")) return my_rc;
  log("ExcludeIfEmtpy: Started");
  if (!synced("ExcludeIfEmpty: Bad RC from Sync_Config")) return my_rc;
  std::unique_ptr<char[]> name(getName(node));
  ZelResource *engine = my_karve->findResource(name.get());
  if (engine == nullptr) {
    log("ExcludeIfEmpty: Unable to find KARV node for excludeIfEmpty", node);
    return my_rc;
  }
  // The evaluation comes before the node's variable is read, so that the answer does not rest on
  // an earlier state.
  if (const int evaluated = my_karve->Zel_Ins_Evaluate(); evaluated != 0) {
    setRc(RC_OH_NO);
    log("ExcludeIfEmpty: Evaluate for excludeIfEmpty failed", static_cast<long>(evaluated));
    return my_rc;
  }
  if (engine->getVarInt("%bd:nodeEmpty") == 1) {
    setRc(RC_NOGO);
    eventlog("Node not empty; cannot be excluded", node);
  } else {
    eventlog("Node empty; now excluded", node);
    // Unlike excludeNode, this passes true, so the stored value carries the suppress bit.
    actionNode(node, EXCLUDE, true);
  }
  log("ExcludeIfEmtpy: Completed");
  return my_rc;
}
