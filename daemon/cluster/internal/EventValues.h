#pragma once
// The values the resource event callbacks read from an event, each only when the
// attribute is there with the data type it must have (anything else counts as absent, so
// that no value is read as what it is not).
#include <cstdint>
#include <optional>

#include "daemon/cluster/internal/EventAttrs.h"

struct EventValues {
  explicit EventValues(const mc_event_2_t &event);

  std::optional<uint32_t> opState, quorumState, resourceType;
  const char *name = nullptr;
  // NodeIDs: its ids and their number (none: no attribute, or an empty array).
  const uint64_t *nodeIds = nullptr;
  uint32_t nodeIdCount = 0;
  bool hasNodeIds = false;
  // MoveState: its State and its MoveFromNodes.
  std::optional<uint32_t> moveState;
  const uint64_t *moveFromNodes = nullptr;
  uint32_t moveFromCount = 0;
  bool configChanged = false;
  // AggregateResource; the handle is usable when it is not blank or the invalid handle.
  const zv_resource_handle_t *aggregate = nullptr;
  bool usableAggregate() const;
  // The online time-out the start and monitor times ask for; 0 when both are 0.
  uint32_t onlineTimeOut = 0;
};

// The event's type of resource that has none: unknown.
inline constexpr uint32_t TYPE_NOT_GIVEN = 0x7fffffff;
