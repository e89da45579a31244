#pragma once
// The WQT request kinds as dorvd serves them, one row each: the framework request a kind
// becomes at the class's resource manager (none when dorvd answers it itself), how dorvd
// answers the kinds it answers itself, and which nodes a manager's request goes to. The
// framework kind's own row (platform/rmf/RMRequestTable.h) tells whether it targets the class
// or a resource, its answer kind, its response type and the control-point member it calls.
// WqtService and the translation to the framework (WqtRmTranslation.h) read this table alone.
#include <optional>

#include "platform/rmf/RMRequest.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_hub {

enum class WqtDorvdAnswer {
  None,                    // the class's resource manager answers, or dorvd's view of its own classes
  ClassDefinitions,        // from the class table, for every class
  Registration,            // event registrations, evaluated by dorvd
  Unregistration,
  // From the schema and resources the managers reported, unless dorvd's view of its own
  // classes answers.
  PersistentDefinitions,
  DynamicDefinitions,
  SelectQuery,
};

enum class WqtReach {
  SessionNode,  // the session's node
  NamedNode,    // the node named first, else the session's
  EveryNode,    // every node; the handles answered gather into one record
};

struct WqtRequestRow {
  dorv_wqt::WqtRequestKind kind;
  std::optional<dorv_rmf2v::RMRequestKind> framework;
  WqtDorvdAnswer dorvd;
  WqtReach reach;
};

const WqtRequestRow &wqtRequestRow(dorv_wqt::WqtRequestKind kind);

}  // namespace dorv_hub
