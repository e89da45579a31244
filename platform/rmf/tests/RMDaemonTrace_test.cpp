// The trace settings a daemon object is made with: its trace file under the node root,
// the levels of its trace level text (a record below them writes nothing), and trace on
// and off switching to the second levels text and back.
#include <gtest/gtest.h>

#include "platform/base/CTraceManager.h"
#include "platform/base/testing/NodeRootFixture.h"
#include "platform/rmf/RMDaemon.h"

namespace rmf_test {
namespace {

using dorv_base::CTraceManager;
using dorv_rmf2v::RMDaemon;

const dorv_base::TraceCategory kCategories[] = {{0, "Errors"}, {1, "Info"}};
constexpr const char *kTraceFile = "/var/zv/log/mc/Rmf.TraceRM/trace";

class DaemonTraceTest : public NodeRootTest {
 protected:
  void SetUp() override {
    NodeRootTest::SetUp();
    trace_ = CTraceManager::newComponent("_RDT", kCategories, 2);
    ASSERT_NE(trace_, nullptr);
  }
  // Records "info at <level>" at each Info level of `levels`; answers the trace file.
  std::string recordInfo(std::initializer_list<unsigned> levels) {
    for (unsigned level : levels) trace_->recordf(1, level, 1, "info at %u", level);
    return readNodeFile(kTraceFile);
  }
  dorv_base::CTraceComponent *trace_ = nullptr;
};

TEST_F(DaemonTraceTest, TheDaemonsSettingsDecideWhatIsTracedAndWhere) {
  RMDaemon daemon("Rmf.TraceRM", 0x10000, 0x20000, "*:Errors=255,_RDT:Info=2", "*:*=255");
  EXPECT_EQ(CTraceManager::fileName(), root_ + kTraceFile);
  EXPECT_EQ(trace_->level(0), 255u);
  trace_->recordf(0, 1, 7, "an error");
  std::string text = recordInfo({2, 3});
  EXPECT_NE(text.find("_RDT:Errors 7 an error"), std::string::npos) << text;
  EXPECT_NE(text.find("_RDT:Info 1 info at 2"), std::string::npos) << text;
  EXPECT_EQ(text.find("info at 3"), std::string::npos) << text;

  daemon.traceOn();
  text = recordInfo({3});
  EXPECT_NE(text.find("info at 3"), std::string::npos) << text;

  daemon.traceOff();
  const size_t shown = text.size();
  text = recordInfo({3, 2});
  EXPECT_EQ(text.find("info at 3", shown), std::string::npos) << text;
  EXPECT_NE(text.find("info at 2", shown), std::string::npos) << text;
  EXPECT_EQ(trace_->level(0), 255u);
}

// A name that is no plain file name leaves the trace file where it was, and a
// levels text that cannot be read leaves the levels.
TEST_F(DaemonTraceTest, SettingsThatCannotBeUsedChangeNothing) {
  ASSERT_EQ(CTraceManager::setFileName(kTraceFile), CTraceManager::SETTING_DONE);
  ASSERT_EQ(CTraceManager::setLevels("_RDT:Info=1"), CTraceManager::SETTING_DONE);
  for (const char *name : {"..", "a/b", ""}) {
    SCOPED_TRACE(name);
    RMDaemon daemon(name, 0, 0, "_RDT:Info", nullptr);
    EXPECT_EQ(CTraceManager::fileName(), root_ + kTraceFile);
    EXPECT_EQ(trace_->level(1), 1u);
  }
}

}  // namespace
}  // namespace rmf_test
