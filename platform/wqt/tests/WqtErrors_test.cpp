/*
 * Checks the two lookups on error numbers, wqt_is_action_error and wqt_error_meaning, against
 * tables of numbers. The two are independent: MC_ERR_NO_MATCH has a meaning of its own, yet it is
 * not a number that an action's answer may carry.
 */
#include "platform/wqt/WqtErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The numbers an online, offline or reset answer may carry are exactly those the daemon
// maps; every other number would stop it.
TEST(WqtErrors, ActionAnswerNumbersAreExactlyTheMappedOnes) {
  const struct {
    uint32_t number;
    bool action;
  } cases[] = {
      {0x0042, true},  {0xffff, true},   {0x18001, true}, {0x10000, true}, {0x10010, true},
      {0x3001E, true}, {0x10012, true},  {0x40001, true}, {0x40002, true}, {0x40004, true},
      {0x4000A, true}, {0x4000B, true},  {0x4000C, true}, {0x40007, true}, {0x40011, true},
      {0, false},      {0x10001, false}, {0x10002, false}, {0x10008, false}, {0x10009, false},
      {MC_ERR_NO_MATCH, false}, {0x40003, false}, {0x18002, false},
  };
  // Hex in the failure text, so that the number can be found in the table as it is written there.
  for (const auto &c : cases) EXPECT_EQ(c.action, wqt_is_action_error(c.number)) << std::hex << c.number;
}

TEST(WqtErrors, EveryNamedNumberSaysWhatItMeans) {
  for (uint32_t n : {MC_ERR_NOT_SUPPORTED, MC_ERR_UNKNOWN_RESOURCE, MC_ERR_RM_NOT_RUNNING, MC_ERR_NODE_DOWN,
                     MC_ERR_NO_MATCH, MC_ERR_RSRC_NOT_EXIST, MC_ERR_DISPATCH_THREAD}) {
    // The std::string on the left makes this a comparison of the characters; two plain char
    // pointers would be compared as addresses.
    EXPECT_NE(std::string("unknown error number"), wqt_error_meaning(n));
  }
  // Zero has an empty meaning, which sets it apart from a number that is not known.
  EXPECT_STREQ("", wqt_error_meaning(0));
  EXPECT_STREQ("error of the resource manager", wqt_error_meaning(0x42));
  EXPECT_STREQ("unknown error number", wqt_error_meaning(0x7777777));
}

}  // namespace
