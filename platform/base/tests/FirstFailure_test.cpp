/*
 * Checks the first-failure calls: initialisation, building a log text from a template plus raw
 * detail bytes, and writing an entry to the node's error log. A template lists its detail fields
 * in order, each with a byte length, a label and a kind, and the text builder walks the detail
 * data by those lengths. The log test reads the entry back from under the temporary node root.
 */
#include "platform/base/FirstFailure.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/testing/NodeRootFixture.h"

namespace {
// This is the value catopen returns on failure; with it, the texts written in the templates are
// the ones that appear.
const nl_catd kNoCatalogue = reinterpret_cast<nl_catd>(-1);
const fc_detail_t kJoinDetails[] = {{4, 2, 37, "My node number = ", FC_DETAIL_NUMBER},
                                    {4, 2, 38, "; Master node number = ", FC_DETAIL_NUMBER}};
const fc_template_t kJoined = {0, "OMBREL_INFO_7_ST", 2, 33, "This node has joined the VEK.Ombrel group.", 2, kJoinDetails};
const fc_detail_t kFileDetail[] = {{80, 2, 91, "Publisher configuration file name: ", FC_DETAIL_TEXT}};
const fc_template_t kSyntax = {0, "OMBREL_3174_500_ER", 2, 88, "VEK.Ombrel publisher configuration file syntax error.", 1,
                               kFileDetail};
}  // namespace

TEST_F(NodeRootTest, InitAnswersZeroThenFortyTwo) {
  // Initialisation lasts for the process, so this expects that no earlier test in the same process
  // has called fc_init_1. The error log test below accepts either answer.
  EXPECT_EQ(fc_init_1(0), FC_OK);
  EXPECT_EQ(fc_init_1(0), FC_ALREADY_INITIALISED);
}

TEST(FirstFailure, LogTextReadsDetailFieldsWithinTheirLength) {
  char buffer[946];
  int32_t numbers[2] = {3, 1};
  // The eight bytes hold two four-byte fields: bytes 0 to 3 print as 3, bytes 4 to 7 as 1.
  ASSERT_EQ(fc_mk_syslog_msg_1(&kJoined, numbers, sizeof numbers, buffer, sizeof buffer, kNoCatalogue), FC_OK);
  EXPECT_STREQ(buffer, "This node has joined the VEK.Ombrel group. My node number = 3; Master node number = 1");
  // only the first field fits the detail data given: the second is left out
  ASSERT_EQ(fc_mk_syslog_msg_1(&kJoined, numbers, 4, buffer, sizeof buffer, kNoCatalogue), FC_OK);
  EXPECT_STREQ(buffer, "This node has joined the VEK.Ombrel group. My node number = 3");

  char detail[1012] = {};
  std::strcpy(detail, "/etc/Ostrel/mok/qelPublisher.conf");
  ASSERT_EQ(fc_mk_syslog_msg_1(&kSyntax, detail, sizeof detail, buffer, sizeof buffer, kNoCatalogue), FC_OK);
  EXPECT_STREQ(buffer, "VEK.Ombrel publisher configuration file syntax error. Publisher configuration file name: "
                       "/etc/Ostrel/mok/qelPublisher.conf");
  // a text field without a terminating zero stops at its length
  std::memset(detail, 'a', 80);
  ASSERT_EQ(fc_mk_syslog_msg_1(&kSyntax, detail, 80, buffer, sizeof buffer, kNoCatalogue), FC_OK);
  // The data holds 80 letters and no zero within the given size, so the label is followed by
  // exactly 80 characters.
  EXPECT_EQ(std::strlen(buffer), std::strlen("VEK.Ombrel publisher configuration file syntax error. Publisher configuration file name: ") + 80);

  char small[10];
  // Truncation is not an error: ten bytes hold nine characters and the terminating zero. With no
  // detail data both fields are left out.
  ASSERT_EQ(fc_mk_syslog_msg_1(&kJoined, nullptr, 0, small, sizeof small, kNoCatalogue), FC_OK);
  EXPECT_STREQ(small, "This node");
  EXPECT_EQ(fc_mk_syslog_msg_1(nullptr, nullptr, 0, small, sizeof small, kNoCatalogue), FC_BAD_ARGUMENT);
}

TEST_F(NodeRootTest, ErrorLogEntryGoesToTheNodesFile) {
  ASSERT_EQ(fc_init_1(0) == FC_OK || fc_init_1(0) == FC_ALREADY_INITIALISED, true);
  char id[FC_ID_SIZE] = {};
  const int32_t status = 0;
  ASSERT_EQ(fc_log_error_1("Ombrel", "DORV", "VEK.Ombreld.cpp", "1.2.0.7", 120, 0, 1, 0, &status, sizeof status, id,
                           "VEK.Ombrel daemon stopped by SRC command\n"),
            FC_OK);
  EXPECT_EQ(std::strncmp(id, "DORV-", 5), 0) << id;
  const std::string log = readNodeFile(FC_ERROR_LOG_PATH);
  // The four zero bytes of status appear as eight hex digits, and the newline that ended the
  // message is gone, so the entry stays on one line.
  EXPECT_NE(log.find(std::string(id) + " DORV Ombrel kind=1 template=0 VEK.Ombreld.cpp:120 version=1.2.0.7 "
                                       "VEK.Ombrel daemon stopped by SRC command detail=00000000\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(fc_log_error_1(nullptr, "DORV", "f", "v", 1, 0, 1, 0, nullptr, 0, nullptr, "x"), FC_BAD_ARGUMENT);
}
