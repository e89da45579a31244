// Actualization: turns the decisions into a binding status for every resource and group of
// the problem and into the relationships that the chosen members need.
#pragma once

#include "engine/binder/BinderModel.h"

namespace zelbind {

int actualize(binding_problem *bp, int solved);
void actualize_binding(binding_problem *bp, option_table *ot);
void actualize_wait(binding_problem *bp, option_table *ot);
void actualize_failure(binding_problem *bp, option_table *ot);
int actualize_sacrifice(binding_problem *bp, option_table *ot);
void actualize_Groups(binding_problem *bp, int solved, int stopping);
void actualize_relationships(binding_problem *bp, option_table *ot, option_data *od);

}  // namespace zelbind
