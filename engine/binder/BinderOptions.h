// Option tables: the places where each resource of a problem could run, and the
// contributions through which decisions mark options so that undoing them is exact.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

int build_options(binding_problem *bp);
int add_options_fixed(binding_problem *bp, long index);
int add_options_floating(binding_problem *bp, long index);
int add_options_equiv(binding_problem *bp, long index);
int add_options_concur(binding_problem *bp, long index);
int addOption(option_table *ot, resource_structure *res, resource_structure *loc);
void mark_res_unbindable(resource_structure *res);
int setup_contributions(binding_problem *bp);
int reset_contributions(binding_problem *bp);
int set_contribution(binding_problem *bp, option_table *ot, option_data *od, long index, long cont);
int remove_contribution(binding_problem *bp, option_table *ot, option_data *od, long index, long cont);

// The contribution of table `index` to the option.
long contribution(const option_data *od, long index);
// Puts a table at the head of the problem's live chain.
void link_live_table(binding_problem *bp, option_table *ot);
// Takes a table out of the problem's live chain.
void unlink_live_table(binding_problem *bp, option_table *ot);
// The location's RunsOn node, or null.
resource_structure *runs_on_node(const resource_structure *res);

}  // namespace zelbind
