/*
 * Checks that traceText writes a text exactly as traceInfo writes it through "%s", including where
 * an overlong text is cut. The fixture directs the trace to a file below the test's node root,
 * sets the level in force to 1 and installs a virtual clock. Each text is then traced both ways,
 * and the file is read back as pairs of neighbouring lines.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "daemon/support/OmbrelTrace.h"
#include "platform/base/CTraceManager.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/testing/NodeRootFixture.h"

namespace {

class OmbrelTraceTest : public NodeRootTest {
 protected:
  void SetUp() override {
    NodeRootTest::SetUp();
    ASSERT_NE(ombrelTrace(), nullptr);
    ASSERT_EQ(dorv_base::CTraceManager::setFileName("/var/zv/log/mc/test/trace"), dorv_base::CTraceManager::SETTING_DONE);
    ASSERT_NE(dorv_base::CTraceManager::setLevels("_QWM:Info=1"), dorv_base::CTraceManager::SETTING_REFUSED);
    // The clock stands still while the test traces, so the two lines of a pair cannot differ by
    // their time.
    dorv_base::setProcessClock(&clock_);
  }
  void TearDown() override {
    // The process clock is unset while clock_ still exists, since it was installed by address.
    dorv_base::setProcessClock(nullptr);
    dorv_base::CTraceManager::setLevels("_QWM:Info=0");
    NodeRootTest::TearDown();
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    std::istringstream in(readNodeFile("/var/zv/log/mc/test/trace"));
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  }
  dorv_base::VirtualClock clock_;
};

// A text traced as it stands gives the line its "%s" record gives, cut at the same length.
TEST_F(OmbrelTraceTest, ATextGivesTheLineOfItsFormattedRecord) {
  const std::string texts[] = {"", "ReportState: Resource: r1/Fixed/VEK.App/n1", std::string(2047, 'a'),
                               std::string(2048, 'b'), std::string(3000, 'c') + "tail"};
  for (const std::string &text : texts) {
    traceText(1, text.c_str());
    traceInfo(1, "%s", text.c_str());
  }
  // Level 2 lies above the 1 that was set, so this call adds no line and the count stays at 2 * 5
  // = 10.
  traceText(2, "above the level in force");
  const std::vector<std::string> written = lines();
  ASSERT_EQ(written.size(), 2 * std::size(texts));
  for (std::size_t at = 0; at < written.size(); at += 2) EXPECT_EQ(written[at], written[at + 1]) << at;
  EXPECT_NE(written[6].find(std::string(2047, 'b')), std::string::npos);
  EXPECT_EQ(written[6].find(std::string(2048, 'b')), std::string::npos);
}

}  // namespace
