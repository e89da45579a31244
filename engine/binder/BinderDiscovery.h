// Discovery: turns the records of one binder run into a binding problem, sets nodes and
// groups aside, computes the constraint rows and cuts the problem into binding subgroups
// ordered so that every subgroup follows the ones it depends on.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

binding_problem *binder_discovery(resource_structure *resList, long count);
int addRes(binding_problem *bp, resource_structure *res);
int removeRes(binding_problem *bp, resource_structure *res);
int hasGroup(const binding_problem *bp, const resource_structure *group);
int addGroup(binding_problem *bp, resource_structure *group);
int expand_list(binding_problem *bp);
int cullRes(binding_problem *bp);
int set_bind_subgroups(binding_problem *bp);
int prime_bind_subgroup(binding_problem *bp, resource_structure *group, long bg);
int merge_bind_subgroups(binding_problem *bp, resource_structure *new_, resource_structure *sac_);
int combine_bind_subgroups(binding_problem *bp, long base, long sac);
int swap_bind_subgroups(binding_problem *bp, long one, long two);
int sort_bind_subgroups(binding_problem *bp);

// True when `res` has an entry in the resource chain of `bp`.
bool in_problem(const binding_problem *bp, const resource_structure *res);

}  // namespace zelbind
