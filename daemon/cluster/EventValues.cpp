/*
 * Turns the attribute list of one event into typed fields. An attribute that is absent or of
 * another type leaves its field as it was initialised. The node id arrays and the aggregate handle
 * are pointers into the event, so an EventValues must not be used after its event is gone.
 */
#include "daemon/cluster/internal/EventValues.h"

#include <algorithm>

namespace {

const mc_attribute_t *typed(const EventAttrs &attrs, const char *name, zv_data_type_t type) {
  const mc_attribute_t *attr = attrs.find(name);
  return attr != nullptr && attr->mc_at_dtype == type ? attr : nullptr;
}

// Accepts either 32-bit integer type. A missing attribute gives nullopt, not 0, so that state 0
// stays distinct from "not reported".
std::optional<uint32_t> number(const EventAttrs &attrs, const char *name) {
  const mc_attribute_t *attr = typed(attrs, name, ZV_UINT32);
  if (attr == nullptr) attr = typed(attrs, name, ZV_INT32);
  return attr != nullptr ? std::optional<uint32_t>(attr->mc_at_value.u32) : std::nullopt;
}

// A null or empty array leaves ids and count untouched. Callers walk the elements as plain
// uint64_t values, which holds only while an array element is exactly eight bytes wide.
void readIds(const zv_array_t *array, const uint64_t *&ids, uint32_t &count) {
  if (array == nullptr || array->element_count == 0) return;
  ids = &array->elements[0].u64;
  count = array->element_count;
}

}  // namespace

EventValues::EventValues(const mc_event_2_t &event) {
  const EventAttrs attrs(event.mc_attrs, event.mc_attr_count);
  opState = number(attrs, "OpState");
  quorumState = number(attrs, "OpQuorumState");
  resourceType = number(attrs, "ResourceType");
  if (const mc_attribute_t *attr = typed(attrs, "Name", ZV_CHAR_PTR)) name = attr->mc_at_value.text;
  if (const mc_attribute_t *attr = typed(attrs, "NodeIDs", ZV_UINT64_ARRAY)) {
    // Set even when the array is null or empty, so "reported with no nodes" differs from "not
    // reported".
    hasNodeIds = true;
    readIds(attr->mc_at_value.array, nodeIds, nodeIdCount);
  }
  if (const mc_attribute_t *attr = typed(attrs, "MoveState", ZV_SD_PTR)) {
    const zv_structured_data_t *sd = attr->mc_at_value.sd;
    if (sd != nullptr && sd->element_count >= 1 && sd->elements[0].data_type == ZV_UINT32)
      moveState = sd->elements[0].value.u32;
    // Tested apart from the first element: a first element of another type does not stop the node
    // ids from being read.
    if (sd != nullptr && sd->element_count >= 2 && sd->elements[1].data_type == ZV_UINT64_ARRAY)
      readIds(sd->elements[1].value.array, moveFromNodes, moveFromCount);
  }
  // Presence alone counts; type and value are ignored.
  configChanged = attrs.find("ConfigChanged") != nullptr;
  if (const mc_attribute_t *attr = typed(attrs, "AggregateResource", ZV_RSRC_HANDLE_PTR))
    aggregate = attr->mc_at_value.handle;
  const uint32_t start = number(attrs, "StartCommandTimeout").value_or(0);
  const uint32_t monitor = number(attrs, "MonitorCommandPeriod").value_or(0);
  const uint32_t longer = std::max(start, monitor);
  // Five is added to the longer of the two: 30 and 60 give 65. With both absent or 0 the result
  // stays 0, without the margin.
  onlineTimeOut = longer != 0 ? longer + 5 : 0;
}

bool EventValues::usableAggregate() const {
  if (aggregate == nullptr || aggregate->header == 0) return false;
  return aggregate->header != ZV_RH_INVALID_HEADER && aggregate->class_id != ZV_RH_INVALID_CLASS;
}
