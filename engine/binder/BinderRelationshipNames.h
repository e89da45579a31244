// Names of the engine relationships that the binder reads ("DependsOn/IfOnline",
// "bind/HasMember", "Selects/2", ...) and of those it creates.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

// 1 when `name` is a binder relationship (outputs set), 0 otherwise.
int parseRelForBinder(const char *name, long &reltype, long &relcond, long &order, ZEL_BOOL &mandatory);
// The engine name of a relationship that the binder creates, or null for a kind or condition
// that it never creates. The text is constant and lives as long as the process.
const char *actualizedRelId(long reltype, long relcond);

}  // namespace zelbind
