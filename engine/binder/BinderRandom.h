// The binder's random choices: one generator, seeded once (a fixed seed unless a caller sets
// another), so that placements are reproducible and the process-wide rand() is untouched.
#pragma once

namespace zelbind {

inline constexpr unsigned long DEFAULT_BINDER_SEED = 5489UL;

void seed_binder_random(unsigned long seed);
// The next draw, uniform over 0 .. 2^32-1.
unsigned long binder_random();

}  // namespace zelbind
