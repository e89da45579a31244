/*
 * Numbers the query table scopes and declares the table that gives the columns of each. A scope id
 * is meant to serve as the index into that table, so the ids run from 0 without gaps.
 */
#pragma once

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// Query table scopes; each allows its own fixed and block columns.
enum TableScopeId : Word {
  tsResourceVariables = 0,
  tsResourceRelationships = 1,
  tsResourceConditions = 2,
  tsResourceDependencies = 3,
  tsResourceVotes = 4,
  tsResourceVoteDetails = 5,
  tsResourceRequests = 6,
  tsResourceAgents = 7,
  tsResourceTriggers = 8,
  tsResourceCorrelationStatus = 9,
  tsResourceRelationshipPartners = 10,
  tsResourceNature = 11,
  tsResourceTimers = 12,
  tsAgentResources = 13,
  tsGroupPolicy = 14,
  tsHistoryResource = 15,
  tsHistoryWorkitem = 16,
  tsHistorySequence = 17,
  tsGlobalRequests = 18,
  tsGlobalRequestPropagation = 19,
  tsGlobalRoles = 20,
  tsGlobalRolesAndOrders = 21,
  tsGlobalRolesAndOrderDetails = 22,
  tsGlobalRolesAndResources = 23,
  tsGlobalRequestPropagationDescriptors = 24,
  tsGlobalTriggersAndCorrelations = 25,
  tsGlobalRelationshipConditions = 26,
  tsGlobalTriggerUsage = 27,
  tsGlobalProcedureUsage = 28,
  tsGlobalProcedureDump = 29,
  tsGlobalConfigSources = 30,
  tsGlobalConfigObjects = 31,
  tsGlobalTriggers = 32,
  tsGlobalTriggerLinks = 33,
  tsGlobalVariableHistoryMaps = 34,
  tsGlobalMessages = 35,
  tsGlobalConfigInfo = 36,
  tsGlobalTimers = 37,
  tsGlobalRelationshipClasses = 38,
  tsGlobalStats = 39,
  tsGlobalTimeRefs = 40,
  tsGlobalEvents = 41,
  tsGlobalClusterName = 42,
  // Takes the value after the enumerator above it, now 43, and sizes the table below; the highest
  // scope therefore has to stay last.
  ts_TOTAL_
};

// The columns a scope allows: the fixed column ids, then the block column ids.
struct TableScopeColumns {
  Word uFixedCount;
  Word uBlockCount;
  Word uQualifyingColumn;  // 0: the scope has none
  // With 5 fixed and 2 block columns, the block ids stand at indexes 5 and 6. Both kinds together
  // have room for 24.
  Word auColumns[24];
};

// An id from outside must be below ts_TOTAL_ before it is used as an index here.
extern const TableScopeColumns cv_tableScopeColumns[ts_TOTAL_];

}  // namespace ZelDataVector
