// Decisions: bind an option or refuse it (a bad choice), and undo either exactly, with the
// consequences on the other tables carried as contributions; and the resolution of a
// selector to the member that the current decisions have chosen.
#pragma once

#include "engine/binder/BinderModel.h"

#include <vector>

namespace zelbind {

int decision_bind(binding_problem *bp, option_table *ot, option_data *od);
int decision_bad_choice(binding_problem *bp, option_table *ot, option_data *od);
int undecide_bind(binding_problem *bp, option_table *ot, option_data *od);
int undecide_bad_choice(binding_problem *bp, option_table *ot, option_data *od);
resource_structure *single_select(binding_problem *bp, resource_structure *res, option_data *od,
                                  resource_structure *sel);
resource_structure *multi_select(binding_problem *bp, resource_structure *res, option_data *od,
                                 resource_structure *sel, int back_check);
resource_structure *supporting(binding_problem *bp, resource_structure *res, option_data *od, relationship *rel);
resource_structure *dependent(binding_problem *bp, resource_structure *res, option_data *od, relationship *rel);

// The live table of `res` in the problem, or null.
option_table *table_of(const binding_problem *bp, const resource_structure *res);
// The other live tables whose constraint word towards or from `ot` is not 0, in chain order.
std::vector<option_table *> constrained_tables(const binding_problem *bp, const option_table *ot);
// Forgets the resources known to be bound by the problem (its live tables changed).
void drop_bound_set(binding_problem *bp);

}  // namespace zelbind
