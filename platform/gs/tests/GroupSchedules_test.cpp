// Random schedules of inputs for group services, checked step by step against an
// independent model of the guarantees (testing/Schedules.h); heals name their winner by the
// heal rule, as dorvd's cluster decides them (whose own decisions and quorum dorvd's tests
// check on the same schedules). VEK_GS_SCHEDULES sets how many run, VEK_GS_SEED the first
// seed; a failing schedule is shrunk and printed with its seed.
#include <gtest/gtest.h>

#include "platform/gs/testing/Schedules.h"

namespace dorv_gs::checking {
namespace {

TEST(GroupSchedules, EveryGuaranteeHoldsUnderRandomSchedules) {
  std::optional<std::string> failure = checkSchedules(30000, nullptr);
  EXPECT_FALSE(failure) << *failure;
}

}  // namespace
}  // namespace dorv_gs::checking
