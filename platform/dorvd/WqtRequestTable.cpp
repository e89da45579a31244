/*
 * Tells for each WQT request kind who answers it and which nodes it reaches. A row carries either
 * the framework request that a resource manager is asked, or the kind of answer dorvd gives from
 * its own knowledge. The rows lie in an array indexed by the numeric value of the kind, and a
 * compile-time check ties the order of the array to the enumeration.
 */
#include "platform/dorvd/internal/WqtRequestTable.h"

#include <iterator>

namespace dorv_hub {
namespace {

using dorv_rmf2v::RMRequestKind;
using dorv_wqt::WqtRequestKind;

constexpr WqtRequestRow manager(WqtRequestKind kind, RMRequestKind framework,
                                WqtReach reach = WqtReach::SessionNode) {
  return {kind, framework, WqtDorvdAnswer::None, reach};
}

// The framework stays empty here, so code that dereferences it must first have ruled these rows
// out.
constexpr WqtRequestRow dorvd(WqtRequestKind kind, WqtDorvdAnswer answer) {
  return {kind, std::nullopt, answer, WqtReach::SessionNode};
}

// In the order of the kinds.
constexpr WqtRequestRow ROWS[] = {
    manager(WqtRequestKind::Online, RMRequestKind::Online, WqtReach::NamedNode),
    manager(WqtRequestKind::Offline, RMRequestKind::Offline),
    manager(WqtRequestKind::Reset, RMRequestKind::Reset),
    manager(WqtRequestKind::ClassAction, RMRequestKind::InvokeClassAction),
    manager(WqtRequestKind::ResourceAction, RMRequestKind::InvokeAction),
    manager(WqtRequestKind::QueryClassAttrs, RMRequestKind::GetClassAttributeValues),
    dorvd(WqtRequestKind::QdefPAttr, WqtDorvdAnswer::PersistentDefinitions),
    dorvd(WqtRequestKind::QdefDAttr, WqtDorvdAnswer::DynamicDefinitions),
    dorvd(WqtRequestKind::QdefClass, WqtDorvdAnswer::ClassDefinitions),
    manager(WqtRequestKind::Enumerate, RMRequestKind::EnumerateResources, WqtReach::EveryNode),
    manager(WqtRequestKind::ValidateHandles, RMRequestKind::ValidateResourceHandles),
    manager(WqtRequestKind::Define, RMRequestKind::DefineResource),
    manager(WqtRequestKind::Undefine, RMRequestKind::UndefineResources),
    manager(WqtRequestKind::QueryHandle, RMRequestKind::GetAttributeValues),
    dorvd(WqtRequestKind::QuerySelect, WqtDorvdAnswer::SelectQuery),
    manager(WqtRequestKind::SetHandle, RMRequestKind::SetAttributeValues),
    dorvd(WqtRequestKind::RegisterHandle, WqtDorvdAnswer::Registration),
    dorvd(WqtRequestKind::RegisterSelect, WqtDorvdAnswer::Registration),
    dorvd(WqtRequestKind::Unregister, WqtDorvdAnswer::Unregistration),
    manager(WqtRequestKind::SetClassAttrs, RMRequestKind::SetClassAttributeValues),
};

// Offline has the value 1 and Reset 2, so swapping their rows would give 2 at index 1 and stop the
// build.
constexpr bool inKindOrder() {
  for (size_t i = 0; i < std::size(ROWS); ++i) {
    if (static_cast<size_t>(ROWS[i].kind) != i) return false;
  }
  // The loop alone would accept a table that lacks its last rows. SetClassAttrs is 19, so exactly
  // 20 rows are required.
  return std::size(ROWS) == static_cast<size_t>(WqtRequestKind::SetClassAttrs) + 1;
}
static_assert(inKindOrder(), "one row per request kind, in the order of the kinds");

}  // namespace

// There is no range check: the kind must be one of the enumerators.
const WqtRequestRow &wqtRequestRow(WqtRequestKind kind) { return ROWS[static_cast<size_t>(kind)]; }

}  // namespace dorv_hub
