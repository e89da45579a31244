// Placement and backtracking: fixes what is online or bound already, divides the resources
// into constraint subgroups, places the subgroups in order and backtracks when one fails.
#pragma once

#include "engine/binder/BinderModel.h"

#include <vector>

namespace zelbind {

int decide_online(binding_problem *bp);
int set_const_subgroups(binding_problem *bp);
void merge_const_subgroups(binding_problem *bp, resource_structure *a, resource_structure *b);
int decide_offline(binding_problem *bp);
int bind_collocated(binding_problem *bp, long csg);
int bind_anti_collocated(binding_problem *bp, long csg);
int bind_unique_resource(binding_problem *bp, option_table *ot);
int bind_multiple_resource(binding_problem *bp, option_table *ot);
int vote_for_locations(binding_problem *bp, resource_list *loclist, long csg);
int vote_ordered_location(binding_problem *bp, option_table *ot, resource_list *loclist);
option_data *preferred_option(binding_problem *bp, option_table *ot, resource_structure *loc);
option_data *pref_ordered_option(binding_problem *bp, option_table *ot, resource_structure *loc);
option_data *pref_any_option(binding_problem *bp, option_table *ot, resource_structure *loc);
long backtrack(binding_problem *bp);

// The live tables whose resources are in constraint subgroup `csg`, in chain order.
const std::vector<option_table *> &tables_in_csg(binding_problem *bp, long csg);
void drop_csg_index(binding_problem *bp);

}  // namespace zelbind
