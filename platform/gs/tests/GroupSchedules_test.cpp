// Random schedules of inputs for group services, checked step by step against an
// independent model of the guarantees (Schedules.h). VEK_GS_SCHEDULES sets how many run
// (a few thousand; fewer in sanitizer and unoptimised builds), VEK_GS_SEED the first seed.
// A failing schedule is shrunk and printed with its seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/gs/tests/Schedules.h"

namespace dorv_gs::checking {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr uint64_t SCHEDULES = 1000;
#else
constexpr uint64_t SCHEDULES = 30000;
#endif

uint64_t setting(const char *name, uint64_t fallback) {
  const char *value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST(GroupSchedules, EveryGuaranteeHoldsUnderRandomSchedules) {
  const uint64_t first = setting("VEK_GS_SEED", 26000), count = setting("VEK_GS_SCHEDULES", SCHEDULES);
  std::printf("random schedules from seed %llu, %llu of them\n", static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(count));
  size_t deliveries = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    Checked run = generate(seed, 60 + seed % 200);
    deliveries += run.deliveries;
    if (!run.violation) continue;
    Schedule small = shrink(run.schedule, *run.violation);
    std::vector<std::string> trace;
    Checked again = replay(small, &trace);
    std::string steps;
    for (const std::string &line : trace) steps += "  " + line + "\n";
    const Violation &seen = again.violation ? *again.violation : *run.violation;
    FAIL() << "seed " << seed << " breaks \"" << run.violation->guarantee << "\" at step " << run.violation->step
           << " of " << run.schedule.steps.size() << " (" << describe(run.schedule.setup) << ")\nshrunk to "
           << small.steps.size() << " steps:\n"
           << steps << "  -> " << seen.guarantee << ": " << seen.detail << "\nagain with VEK_GS_SEED=" << seed
           << " VEK_GS_SCHEDULES=1";
  }
  std::printf("%llu schedules, %zu deliveries checked\n", static_cast<unsigned long long>(count), deliveries);
}

}  // namespace
}  // namespace dorv_gs::checking
