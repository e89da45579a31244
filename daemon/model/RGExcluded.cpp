// A group's excluded nodes: the ExcludedList attribute as given (owned handle copies), the
// nodes it names that exist, each excluded node's RG_EXCLUDEDNODES link back, and the
// attribute rewritten when an excluded node goes.
#include <cstdlib>
#include <cstring>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The id of VEK.ResourceGroup's ExcludedList attribute.
constexpr int32_t EXCLUDED_LIST_ATTR = 7;
// The engine's mask bit of a change of a group's exclude list.
constexpr long EXCLUDE_LIST_CHANGED = 0x80;

// An owned copy of the array's handles, the null ones left out; none when none is left.
zv_array_t *copyHandles(const zv_array_t *list) {
  // Two passes give the copy its exact size: of five elements with two null handles, three are
  // copied without gaps. When no handle is left the result is null and not an empty array, so a
  // list stored from here has at least one element.
  if (list == nullptr) return nullptr;
  uint32_t count = 0;
  for (uint32_t i = 0; i < list->element_count; ++i)
    if (list->elements[i].handle != nullptr) ++count;
  if (count == 0) return nullptr;
  zv_array_t *copy = cu_new_array_1(count);
  if (copy == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
  uint32_t at = 0;
  for (uint32_t i = 0; i < list->element_count; ++i) {
    const zv_resource_handle_t *handle = list->elements[i].handle;
    if (handle == nullptr) continue;
    auto *owned = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
    if (owned == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
    *owned = *handle;
    copy->elements[at++].handle = owned;
  }
  return copy;
}

}  // namespace

// The handle list is swapped under the lock, and the nodes' links change after it is dropped. Old
// nodes are unlinked before new ones are linked, so a node named in both lists ends up linked.
// RGExcludedNodes is left alone here; updExcludedNodes derives it from the stored handles.
void RG::setExcludedList(const zv_array_t *list) {
  zv_array_t *replacement = copyHandles(list);
  zv_array_t *old;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    old = RGExcludedList;
    RGExcludedList = replacement;
  }
  ObjectDirectory &directory = host().directory();
  if (old != nullptr) {
    // The lookups read the old handles, so the array is freed only after this loop. A handle for
    // which the directory finds no node is passed over.
    for (uint32_t i = 0; i < old->element_count; ++i)
      if (ResBase *node = directory.findRsrcByRH(LISTNODE, old->elements[i].handle))
        if (node->hasPtr(RG_EXCLUDEDNODES)) node->chgResinList(CHG_REMOVE, RG_EXCLUDEDNODES, this, false);
    cu_free_array_1(ZV_RSRC_HANDLE_PTR_ARRAY, old);
  }
  if (replacement == nullptr) return;
  for (uint32_t i = 0; i < replacement->element_count; ++i)
    if (ResBase *node = directory.findRsrcByRH(LISTNODE, replacement->elements[i].handle))
      node->chgResinList(CHG_ADD, RG_EXCLUDEDNODES, this, false);
}

// Resolves the stored handles to nodes again and tells the engine. A handle without a node is left
// out, so the node list can be shorter than the handle list. Without a handle list the result is
// null; if no handle resolves, it is an empty list.
void RG::updExcludedNodes() {
  ObjectDirectory &directory = host().directory();
  ResList *nodes = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (RGExcludedList != nullptr) {
      nodes = new ResList;
      for (uint32_t i = 0; i < RGExcludedList->element_count; ++i) {
        ResBase *node = directory.findRsrcByRH(LISTNODE, RGExcludedList->elements[i].handle);
        traceInfo(1, "  ExcludedNodes[%u] = %p", i, static_cast<void *>(node));
        if (node != nullptr) nodes->push_back(node);
      }
    }
    // Delete and assignment share one locked section because rmvExcludedNode and getExcludedNodes
    // read this pointer under the same lock.
    delete RGExcludedNodes;
    RGExcludedNodes = nodes;
  }
  setModified(EXCLUDE_LIST_CHANGED);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
}

// Both lists change in one locked section; the registry write and the engine's work item follow
// once the lock is released. A node that is not excluded causes neither. With A, B and C excluded,
// removing B leaves the handles of A and C stored and writes an array of two.
void RG::rmvExcludedNode(Node *node, bool repl, bool wqt) {
  if (node == nullptr) return;
  zv_array_t *array = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (RGExcludedNodes == nullptr) return;
    // The sizes before and after show whether the node was listed at all.
    const size_t before = RGExcludedNodes->size();
    RGExcludedNodes->remove(node);
    if (RGExcludedNodes->size() == before) return;
    // The stored handles follow, so that the model and the registry agree.
    if (RGExcludedList != nullptr) {
      // The array is allocated at the old length and shortened through element_count below.
      // Surviving handles move over by pointer, so only the matching handle and the old block are
      // freed.
      zv_array_t *kept = cu_new_array_1(RGExcludedList->element_count);
      if (kept == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
      uint32_t at = 0;
      for (uint32_t i = 0; i < RGExcludedList->element_count; ++i) {
        zv_resource_handle_t *handle = RGExcludedList->elements[i].handle;
        if (cu_rsrcs_are_same_1(handle, node->getRsrcHndl()))
          std::free(handle);
        else
          kept->elements[at++].handle = handle;
      }
      kept->element_count = at;
      std::free(RGExcludedList);
      RGExcludedList = at != 0 ? kept : nullptr;
      // The shared empty array must not reach free, hence the comparison here and again after the
      // registry write.
      if (at == 0 && kept != cu_ptr_empty_array_1) std::free(kept);
    }
    if (RGExcludedNodes->empty()) {
      delete RGExcludedNodes;
      RGExcludedNodes = nullptr;
      // Removing the last node writes an empty array, so the attribute is cleared and does not
      // keep its old value.
      array = cu_ptr_empty_array_1;
    } else {
      array = cu_new_array_1(static_cast<uint32_t>(RGExcludedNodes->size()));
      if (array == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
      uint32_t i = 0;
      for (ResBase *remaining : *RGExcludedNodes) array->elements[i++].handle = remaining->getRsrcHndl();
    }
  }
  bool allowed = false;
  // The method returns nothing, so the error is released and `allowed` alone decides on the
  // registry write.
  release(permission(host(), repl, wqt, "RG::rmvExcludedNode", allowed));
  if (allowed) {
    rm_attribute_value_t value{};
    value.attribute_id = EXCLUDED_LIST_ATTR;
    value.data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
    value.value.array = array;
    release(chgRow(REG_RESOURCE_GROUP, getRsrcHndl(), value, wqt, "RG::rmvExcludedNode"));
  }
  // The elements point at the nodes' own handles: only the block is ours.
  if (array != cu_ptr_empty_array_1) std::free(array);
  setModified(EXCLUDE_LIST_CHANGED);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new ResWork(this, MODIFY_ATTRIBUTES), false);
}

ResList *RG::getExcludedNodes() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return readList(RGExcludedNodes, false);
}
