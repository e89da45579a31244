// The publisher thread with plug-ins built beside the test: masks 0 to 3, modules that fail
// in each way, the automation manager's started and stopped events, and the operations a
// plug-in calls back.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"
#include "event/publisher/testing/PublisherTestHost.h"

namespace {

namespace fs = std::filesystem;

std::mutex gRecordLock;
std::vector<std::string> gRecords;

}  // namespace

extern "C" __attribute__((visibility("default"))) void pub_test_record(const char *module, const char *what) {
  std::lock_guard<std::mutex> guard(gRecordLock);
  gRecords.push_back(std::string(module) + ": " + what);
}

namespace {

using pub_testing::EventRow;

const char *kConfiguration =
    "PUBLISHER=WQT\nLIBRARYPATH=/lib/libworks.so\n"
    "PUBLISHER=good\nLIBRARYPATH=/lib/libworks.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=failpub\nLIBRARYPATH=/lib/libpublishfails.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=nodestroy\nLIBRARYPATH=/lib/libnodestroy.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=nopublish\nLIBRARYPATH=/lib/libnopublish.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=initfails\nLIBRARYPATH=/lib/libinitfails.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=callsback\nLIBRARYPATH=/lib/libcallsback.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=missing\nLIBRARYPATH=/lib/absent.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=notalibrary\nLIBRARYPATH=/etc/good.conf\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=writable\nLIBRARYPATH=/lib/libwritable.so\nCONFIGPATH=/etc/good.conf\n"
    "PUBLISHER=badconfig\nLIBRARYPATH=/lib/libworks.so\nCONFIGPATH=/etc/absent.conf\n"
    "PUBLISHER=nolibrary\nCONFIGPATH=/etc/good.conf\n";

class PubPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pubplugins_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "lib");
    fs::create_directories(root_ / "etc/Ostrel/mok");
    for (const char *name : {"works", "publishfails", "nodestroy", "nopublish", "initfails", "callsback"})
      fs::copy_file(std::string(TEST_PLUGIN_DIR) + "/libpub_test_plugin_" + name + ".so",
                    root_ / "lib" / (std::string("lib") + name + ".so"), fs::copy_options::overwrite_existing);
    fs::copy_file(root_ / "lib/libworks.so", root_ / "lib/libwritable.so", fs::copy_options::overwrite_existing);
    ::chmod((root_ / "lib/libwritable.so").c_str(), 0666);
    std::ofstream(root_ / "etc/good.conf") << "adapter\n";
    std::ofstream(root_ / "etc/Ostrel/mok/qelPublisher.conf") << kConfiguration;
    ::setenv("DORV_NODE_ROOT", root_.c_str(), 1);
    std::lock_guard<std::mutex> guard(gRecordLock);
    gRecords.clear();
  }
  void TearDown() override {
    ::unsetenv("DORV_NODE_ROOT");
    fs::remove_all(root_);
  }

  // Runs the publisher thread over the vectors with the mask (none for -1), and stops it.
  void run(int32_t mask, const std::vector<std::vector<unsigned char>> &vectors) {
    TolvaPublisher publisher(nullptr);
    if (mask >= 0) publisher.setPublishers(mask);
    std::thread thread([&] { publisher.startPublish(); });
    for (const auto &vector : vectors) publisher.publish(vector.data());
    if (vectors.empty()) publisher.queue()->awaitStart();  // a stop before the loop runs would not reach it
    publisher.stopPublish();
    thread.join();
  }
  // What the module received, in order, apart from init and destroy.
  static std::vector<std::string> received(const std::string &module) {
    std::lock_guard<std::mutex> guard(gRecordLock);
    std::vector<std::string> events;
    for (const std::string &record : gRecords)
      if (record.rfind(module + ": ", 0) == 0 && record != module + ": init" && record != module + ": destroy")
        events.push_back(record.substr(module.size() + 2));
    return events;
  }
  static bool recorded(const std::string &record) {
    std::lock_guard<std::mutex> guard(gRecordLock);
    return std::find(gRecords.begin(), gRecords.end(), record) != gRecords.end();
  }

  static std::vector<std::vector<unsigned char>> vectors() {
    return {pub_testing::eventVector("TOLVA_D", {{3, 3, {}}}),
            pub_testing::eventVector("D", {{1, 1, {{1, "", 0, "r/Fixed/VEK.Test/n1"}, {0x10001, "", 1, ""}}},
                                           {2, 1, {{4, "resource/nature", 1, ""}}}})};
  }

  fs::path root_;
};

const std::vector<std::string> kFiltered = {"[StartedAutomationManager]@D", "[ConfigurationCreated]@D",
                                            "[StoppedAutomationManager]@D"};

TEST_F(PubPluginsTest, MasksChooseTheModulesAndFailingModulesAreDisabled) {
  for (int32_t mask : {0, 1, 2, 3}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    SetUp();
    pub_testing::PublisherTestHost host;
    run(mask, vectors());
    const std::vector<std::string> none;
    const bool filtered = mask == 1 || mask == 3;
    EXPECT_EQ(received("good"), filtered ? kFiltered : none);
    EXPECT_EQ(received("nodestroy"), filtered ? kFiltered : none);
    EXPECT_EQ(received("failpub"), filtered ? std::vector<std::string>{kFiltered[0]} : none);
    EXPECT_EQ(received("nopublish"), none);
    EXPECT_EQ(received("initfails"), none);
    if (mask == 2)
      EXPECT_EQ(received("WQT"), (std::vector<std::string>{"3:3@TOLVA_D", "-1:-1@TOLVA_D",
                                                           "[StartedAutomationManager]@D", "1:1@D", "2:1@D",
                                                           "-1:-1@D", "[StoppedAutomationManager]@D"}));
    else
      EXPECT_EQ(received("WQT"), mask == 3 ? kFiltered : none);
    EXPECT_TRUE(recorded("good: destroy"));
    EXPECT_FALSE(recorded("nodestroy: destroy"));

    std::vector<int> rows = host.rows();
    std::sort(rows.begin(), rows.end());
    // Loading: no library, unreadable adapter configuration, and four libraries that do not
    // load or initialise; unloading: the missing destroy entry. Filtering: entry 26 once;
    // publishing: the failing and the missing publish, which closes its library (so its
    // unloading fails too), and the plug-in that writes an entry (0) for each event.
    std::vector<int> expected = {21, 24, 24, 24, 24, 24, 25};
    if (filtered) expected.insert(expected.end(), {26, 24, 24, 24, 0, 0, 0});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    TearDown();
  }
}

TEST_F(PubPluginsTest, StartedAndStoppedEventsFrameTheRun) {
  run(3, {pub_testing::eventVector("TOLVA_D", {{2, 3, {{4, "flag/quorum", 1, ""}}}})});
  // The cluster's own domain names no cluster: no started event, and "N/A" at the stop.
  EXPECT_EQ(received("good"),
            (std::vector<std::string>{"[StatusQuorumChanged]@TOLVA_D", "[StoppedAutomationManager]@N/A"}));

  SetUp();
  run(3, {});
  EXPECT_EQ(received("good"), (std::vector<std::string>{"[StoppedAutomationManager]@N/A"}));

  SetUp();
  run(-1, vectors());  // no mask was ever set: the stop ends the run, and nothing is published
  EXPECT_EQ(received("good"), std::vector<std::string>{});
  EXPECT_TRUE(recorded("good: destroy"));
}

TEST_F(PubPluginsTest, APluginCallsBackEveryOperation) {
  pub_testing::PublisherTestHost host;
  // Every symbol the plug-in refers to resolves in this program.
  void *handle = ::dlopen((root_ / "lib/libcallsback.so").c_str(), RTLD_NOW);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  ::dlclose(handle);
  run(3, vectors());
  const std::vector<std::string> events = received("callsback");
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].substr(0, 23), "module,callsback,config");
  EXPECT_NE(events[0].find(";zr_resource_name='r''1'"), std::string::npos);
  EXPECT_NE(events[0].find(",front,no queue,D"), std::string::npos) << events[0];
}

}  // namespace
