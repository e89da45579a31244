// Constraint computation: one constraint word per ordered pair of resources of a problem,
// from the direct placement relationships between them and, through groups, from the
// placement policies of the groups that hold them.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

int relCondOk(const relationship *rel);
int isGroupMember(const resource_structure *group, const resource_structure *member);
long merge_constraints(long con1, long con2);
// `rl` lists the resources already visited by this computation (null at the top).
long constraint(resource_structure *res1, resource_structure *res2, resource_list *rl);
// Builds `mra` and every resource's constraint row; 0 when memory runs out.
int setup_constraints(binding_problem *bp);

// The word from master index i to master index j (0 when the row holds none).
long row_constraint(const binding_problem *bp, long i, long j);
// The stored word from i to j for changing it in place, or null when the word is 0.
long *row_constraint_slot(const binding_problem *bp, long i, long j);
void free_constraint_row(constraint_row *row);

}  // namespace zelbind
