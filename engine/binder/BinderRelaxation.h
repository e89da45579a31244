// Relaxation: when placement fails, drop the soft constraints, then what is not desired
// online, then groups and non-mandatory resources from the lowest priority upwards.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

int relax(binding_problem *bp, int not_online);
int relax_affinities(binding_problem *bp);
int discard_offline(binding_problem *bp, int discard_null_elements);
int discard_groups(binding_problem *bp);
int discard_option(binding_problem *bp, option_table *ot);
int discard_orphans(binding_problem *bp, resource_structure *res);
int discard_non_mandatory(binding_problem *bp, resource_structure *group, int not_online);
int discard_group(binding_problem *bp, resource_structure *group, int discard_null_elements);

}  // namespace zelbind
