// The event-console module as the daemon loads it: libMOKPublisher.so from the node root,
// which starts extpublisher for the first event and streams the events to it, and they
// reach the test console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "event/publisher/PubModule.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "platform/base/testing/NodeRootFixture.h"

namespace {

// The test names node paths such as /usr/sbin/dorv/lib; links under root_ lead from there to the
// built program and library.
class ConsoleModule : public NodeRootTest {
 protected:
  void SetUp() override {
    NodeRootTest::SetUp();
    setenv("ORSDIR", ED_TEST_ORSDIR, 1);
    setenv("ORS_CODESET", "ISO8859-1", 1);
    link("/usr/sbin/dorv/bin/extpublisher", EXTPUBLISHER);
    link("/usr/sbin/dorv/lib/libMOKPublisher.so", MOK_PUBLISHER_LIBRARY);
    std::filesystem::create_directories(root_ + "/work");
  }
  // The path is absolute, so it is appended as text: joining it with the path operator / would
  // discard root_.
  void link(const std::string &path, const std::string &target) {
    std::filesystem::create_directories(std::filesystem::path(root_ + path).parent_path());
    std::filesystem::create_symlink(target, root_ + path);
  }
};

TEST_F(ConsoleModule, EventsReachTheConsoleThroughAnExtpublisherItStarts) {
  event_testing::ConsoleProcess console(TEST_EVENT_CONSOLE, root_ + "/work");
  ASSERT_TRUE(console.start());
  std::filesystem::create_directories(root_ + "/etc/Ostrel/mok");
  // Written only now because the console's port is known once it has started. The temporary stream
  // closes at the end of the statement, so the file is complete before the module is used.
  std::ofstream(root_ + "/etc/Ostrel/mok/adapter.conf")
      << "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" << console.port()
      << "\ncPortMapper=NO\nBufferEvents=NO\n";
  PubModule module;
  module.setPublisherName("Console");
  module.addParam("LIBRARYPATH", "/usr/sbin/dorv/lib/libMOKPublisher.so");
  module.addParam("CONFIGPATH", "/etc/Ostrel/mok/adapter.conf");
  module.initDLL();
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  PubData::addCell(row, "pub.EventCategory", 23, nullptr);
  PubData::addCell(row, "pub.Severity", 20, nullptr);
  PubData::addCell(row, "pub.DomainName", 0, "D");
  PubData::addCell(row, "pub.EventReason", 0, "[StartedAutomationManager]");
  // The same row serves all 50 calls and is deleted by the test afterwards, so publish must not
  // take it over.
  for (int i = 0; i < 50; ++i) module.publish(row);
  PubData::deleteDVSTableRow(row);
  module.destroyDLL();  // extpublisher drains and ends
  // The console is a process of its own, so the events are awaited even though the publisher has
  // ended.
  ASSERT_TRUE(console.waitForEvents(50));
  // Of these values only D and the bracketed reason were given as texts in the row. One row made
  // all the events, so checking the first is enough for the format.
  const std::string expected =
      "Halvane_Domain_Status_Change;zr_event_category=DomainEvent;zr_event_subcategory=StatusChanged"
      ";severity=HARMLESS;zr_event_reason=[StartedAutomationManager];zr_resource_type=NotApplicable"
      ";zr_domain_name='D';zr_status_session=InSession;zr_status_quorum=HasQuorum;END";
  EXPECT_EQ(console.events().front(), expected);
  // The name set with setPublisherName is the first part of this file's name.
  EXPECT_NE(std::ifstream(root_ + "/var/zv/IW/log/mc/VEK.Ombrel/Console-Publisher.out").is_open(), false);
}

}  // namespace
