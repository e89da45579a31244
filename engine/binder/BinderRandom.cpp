/*
 * Seeding and drawing share one function-local Mersenne Twister, built with the default seed on
 * first use.
 */
#include "engine/binder/BinderRandom.h"

#include <random>

namespace zelbind {

namespace {
std::mt19937 &generator() {
  static std::mt19937 g(DEFAULT_BINDER_SEED);
  return g;
}
}  // namespace

void seed_binder_random(unsigned long seed) { generator().seed(static_cast<std::mt19937::result_type>(seed)); }

unsigned long binder_random() { return generator()(); }

}  // namespace zelbind
