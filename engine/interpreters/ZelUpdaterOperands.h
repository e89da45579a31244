#pragma once
// Helpers of the request, order, message and event instructions: names resolved by the kind
// of the running procedure, and the problem texts that name one resource.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"

namespace ZelUpdaterOperands {

// Calls `use` with the operand's interned handle while a global procedure runs and with its
// text otherwise: the model's operations come in both forms.
template <class Use>
decltype(auto) resolved(const ZelUpdaterInterpreter::Context &updater, ZelDataVector::String name, Use use) {
  if (updater.isRunningGlobalProcedure()) return use(updater.getHandle(name));
  return use(updater.getText(name));
}

inline std::string idOf(const ZelResource &resource) { return resource.getId().getText().c_str(); }

// The resource's id, "( ", the detail, " )".
inline std::string onResource(const ZelResource &resource, const std::string &detail) {
  return idOf(resource) + "( " + detail + " )";
}

}  // namespace ZelUpdaterOperands
