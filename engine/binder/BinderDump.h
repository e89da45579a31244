// The binding problem dump: a complete picture of a problem in the binder trace.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

void dump_bp(const binding_problem *bp, const char *desc);

}  // namespace zelbind
