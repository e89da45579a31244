// The built-in module loaded as the daemon loads it: its lines in the log file outside a
// simulated cluster, rows without a family skipped, and an unreachable hub refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "event/plugins/wqt/WqtEventLine.h"
#include "event/plugins/wqt/WqtEventLog.h"
#include "event/publisher/PubError.h"
#include "event/publisher/PubModule.h"
#include "event/publisher/PubPlugin.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty row and a node root of its own process, with no hub socket set, so that
// the log falls back to a file below that root.
class WqtPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("wqtpub_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ::setenv("DORV_NODE_ROOT", root_.c_str(), 1);
    ::unsetenv("DORV_HUB_SOCKET");
    row_ = PubData::createDVSTableRow(66);
  }
  void TearDown() override {
    PubData::deleteDVSTableRow(row_);
    ::unsetenv("DORV_NODE_ROOT");
    ::unsetenv("DORV_HUB_SOCKET");
    // Removes the log file as well, so the next test does not find old lines in it.
    fs::remove_all(root_);
  }
  fs::path root_;
  PubData::DVS_Table_Row *row_;
};

TEST_F(WqtPublisherTest, LinesHoldFamilyTypeAndFilledCells) {
  PubData::addCell(row_, "cols.EventFamily", 2, nullptr);
  PubData::addCell(row_, "cols.EventType", 1, nullptr);
  // This cell has text and the next has none, which covers both ways a value is chosen: the text
  // itself, or the number 512.
  PubData::addCell(row_, "1", 0, "VEK.Test:r1:n1");
  PubData::addCell(row_, "status/observed", 512, nullptr);
  std::string line;
  ASSERT_TRUE(wqt_publisher::eventLine(row_, &line));
  EXPECT_EQ(line, "event 2/1 1=VEK.Test:r1:n1 status/observed=512");
  // Adds 5000 characters of values, more than the limit of 4096 bytes, so the next line must be
  // cut.
  for (int i = 0; i < 5; ++i) PubData::addCell(row_, PubData::DVS_ATTR_TABLE[10 + i], 0, std::string(1000, 'x').c_str());
  ASSERT_TRUE(wqt_publisher::eventLine(row_, &line));
  EXPECT_EQ(line.size(), wqt_publisher::MAX_LINE);
  PubData::resetDVSTableRow(row_);
  // A row that is not empty is still refused when its family is missing.
  PubData::addCell(row_, "pub.DomainName", 0, "D");
  EXPECT_FALSE(wqt_publisher::eventLine(row_, &line));
}

// Runs the module through its whole life of load, publish and unload, then compares the entire
// file, so an extra line would fail the test as well.
TEST_F(WqtPublisherTest, OutsideAClusterTheLinesGoToTheLogFile) {
  PubModule module;
  module.setPublisherName("WQT");
  module.addParam("LIBRARYPATH", "libWQTPublisher.so");  // found through the RUNPATH
  module.initDLL();
  PubData::addCell(row_, "cols.EventFamily", 2, nullptr);
  PubData::addCell(row_, "cols.EventType", 3, nullptr);
  module.publish(row_);
  PubData::resetDVSTableRow(row_);
  module.publish(row_);  // no family: skipped
  module.destroyDLL();
  std::ifstream in(wqt_publisher::WqtEventLog::filePath());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "event 2/3\n");
}

// The socket path names a file that does not exist, so the connection fails, open() returns null
// and the module's init returns 1, which initDLL turns into an exception.
TEST_F(WqtPublisherTest, AnUnreachableLogRefusesTheModule) {
  ::setenv("DORV_HUB_SOCKET", (root_ / "no.sock").c_str(), 1);
  PubModule module;
  module.setPublisherName("WQT");
  module.addParam("LIBRARYPATH", "libWQTPublisher.so");  // found through the RUNPATH
  try {
    module.initDLL();
    // Reached when initDLL returns normally; without it the test would pass although nothing was
    // thrown.
    ADD_FAILURE() << "initialised without its log";
  } catch (const PubError &error) {
    EXPECT_EQ(error.getRetCodeReason(), 24);
    EXPECT_EQ(error.getDetails(), "Plugin Library: 'libWQTPublisher.so' could not be initialized.\n");
  }
}

}  // namespace
