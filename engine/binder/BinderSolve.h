// The solve loop: drives a discovered problem to its result, one binding subgroup at a time.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

int binder_resolve(binding_problem *bp);
int solve(binding_problem *bp);
int null_elements(const binding_problem *bp);

}  // namespace zelbind
