// Nodes leaving the model and nodes excluded from or included in the engine at once.
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Node.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMVerUpd.h"

namespace {

// The id of VEK.TOLVAControl's ExcludedNodes attribute.
constexpr int32_t EXCLUDED_NODES_ATTR = 4;
// die code when memory for a handle array runs out.
constexpr int NO_MEMORY_DIE_CODE = 1;

// One engine call made at once for the node, with a result word.
bool engineAgrees(karv_calls_t call, Node *node, bool withZero) {
  if (gpKARVQ == nullptr) return false;
  int64_t result = 0;
  KarvArgs args;
  args.a = karvPtr(node);
  if (withZero) {
    args.b = karvInt(0);
    args.c = karvPtr(&result);
  } else {
    args.b = karvPtr(&result);
  }
  return gpKARVQ->invokeKARV(call, true, args) == RC_OK;
}

}  // namespace

void TOLVA::rmvExcludedNode(Node *node, bool writeRegistry) {
  std::vector<Node *> remaining;
  {
    dorv_base::MutexLock lock(settingsLock);
    if (its_ExcludedList.empty()) {
      traceInfo(1, "TOLVA::rmvExcludedNode() entered and leaving.. its_ExcludedList is NULL or empty.");
      return;
    }
    auto gone = std::remove(its_ExcludedList.begin(), its_ExcludedList.end(), node);
    if (gone == its_ExcludedList.end()) return;
    its_ExcludedList.erase(gone, its_ExcludedList.end());
    remaining = its_ExcludedList;
  }
  if (!writeRegistry || gpRMVerUpd == nullptr) return;
  zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(remaining.size()));
  if (array == nullptr) die(NO_MEMORY_DIE_CODE, __LINE__, __FILE__);
  for (uint32_t i = 0; i < remaining.size(); ++i) array->elements[i].handle = remaining[i]->getRsrcHndl();
  rm_attribute_value_t value{};
  value.attribute_id = EXCLUDED_NODES_ATTR;
  value.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  value.value.array = array;
  // A failed write (a WQT-driven change) is traced; the model step is done.
  try {
    gpRMVerUpd->chgClass(REG_TOLVA_CONTROL, &value, 1, nullptr);
  } catch (const std::exception &failure) {
    traceError("TOLVA::rmvExcludedNode: the registry write failed: %s", failure.what());
  }
  // The elements point at the nodes' own handles: only the block is ours.
  if (array != cu_ptr_empty_array_1) std::free(array);
}

bool TOLVA::WQTUpd(chgd_t chg, Node *node) {
  bool goOn = false;
  if (node != nullptr && chg == CHG_DELETE) {
    const bool used = node->isTouched();
    if (used && node->checkExcluded(true)) {
      goOn = true;
    } else if (!used || engineAgrees(EXCLUDE_IF, node, true)) {
      node->setExcluded(true, true);
      goOn = true;
    }
  } else if (node != nullptr && chg == CHG_ADD) {
    const bool used = node->isTouched();
    if (used && !node->checkExcluded(false)) {
      goOn = true;
    } else if (!used || engineAgrees(INCLUDE_NODE, node, false)) {
      node->setExcluded(false, true);
      goOn = true;
    }
  }
  traceInfo(1, "TOLVA::WQTUpd %s node %s: %s", getChgName(chg),
            node != nullptr && node->getRsrcName() != nullptr ? node->getRsrcName() : "", goOn ? "go on" : "refused");
  return goOn;
}
