// The reporter of a class whose reports are held back: its schema is reported, its
// resources are not, until its reports are sent again, which reports every resource anew
// between the marks of a resynchronisation. A control point whose row cannot be read yet is
// not reported: its resource is, with its values, once its row is committed.
#include "platform/rmf/RMWqtReporter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/rmf/testing/SampleRM.h"
#include "platform/wqt/WqtCodec.h"
#include "platform/wqt/WqtHubChannel.h"

namespace rmf_test {
namespace {

using dorv_wqt::WqtReportKind;

class Sent {
 public:
  void take(uint32_t type, const std::string &body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == dorv_wqt::WQT_SCHEMA) ++schemas_;
    if (type == dorv_wqt::WQT_REPORT) {
      reports_.push_back(dorv_wqt::decodeWqtReport(body));
      kinds_.push_back(reports_.back().kind);
    }
  }
  int schemas() {
    std::lock_guard<std::mutex> lock(mutex_);
    return schemas_;
  }
  std::vector<WqtReportKind> reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kinds_;
  }
  dorv_wqt::WqtReport last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.back();
  }

 private:
  std::mutex mutex_;
  int schemas_ = 0;
  std::vector<dorv_wqt::WqtReport> reports_;
  std::vector<WqtReportKind> kinds_;
};

TEST(RMWqtReporter, AHeldClassReportsItsSchemaAndItsResourcesOnlyOnceSentAgain) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("node1.db"));
  rmcp.start();
  defineOk(rmcp, "alpha");
  Sent sent;
  RMWqtReporter reporter(rmcp, [&](uint32_t type, std::string body) { sent.take(type, body); });
  reporter.setReporting({"Rmf.Sample"}, false);
  reporter.served({"Rmf.Sample"});
  defineOk(rmcp, "beta");
  reporter.flush();
  EXPECT_EQ(sent.schemas(), 1);
  EXPECT_TRUE(sent.reports().empty());

  reporter.setReporting({"Rmf.Sample"}, true);
  reporter.flush();
  EXPECT_EQ(sent.reports(), (std::vector<WqtReportKind>{WqtReportKind::SyncBegin, WqtReportKind::Defined,
                                                        WqtReportKind::Defined, WqtReportKind::SyncEnd}));
  defineOk(rmcp, "gamma");
  reporter.flush();
  EXPECT_EQ(sent.reports().size(), 5u);
  EXPECT_EQ(sent.reports().back(), WqtReportKind::Defined);
}

TEST(RMWqtReporter, AControlPointIsReportedOnceItsRowCanBeRead) {
  TempFolder folder;
  SampleRmcp rmcp(1, folder.file("node1.db"));
  rmcp.start();
  Sent sent;
  RMWqtReporter reporter(rmcp, [&](uint32_t type, std::string body) { sent.take(type, body); });
  reporter.served({"Rmf.Sample"});
  reporter.flush();
  const size_t marks = sent.reports().size();

  // A control point made before its row is committed.
  RMRccp *rccp = rmcp.getRccp("Rmf.Sample");
  ASSERT_NE(rccp, nullptr);
  zv_resource_handle_t pending{};
  cu_make_rsrc_hndl_1(1, 0, 0, 0xfeed, &pending);
  rccp->addRcp(rccp->createRCP(&pending, nullptr, 0));
  reporter.flush();
  EXPECT_EQ(sent.reports().size(), marks);

  defineOk(rmcp, "alpha");
  reporter.flush();
  ASSERT_EQ(sent.reports().size(), marks + 1);
  const dorv_wqt::WqtReport defined = sent.last();
  EXPECT_EQ(defined.kind, WqtReportKind::Defined);
  bool named = false;
  for (const dorv_wqt::WqtAttr &a : defined.attrs) named = named || a.name == "Name";
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace rmf_test
