// State correlation through the tests' correlator in a Java virtual machine: events pass the
// correlator, held ones are not sent and refused or throwing ones fail the put; the handle
// goes to Java in 8 bytes and the callback acts only for live handles; the machine serves a
// second correlating handle after the first was destroyed, and threads other than the one
// that made it; a receive handle ignores the key.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"

namespace {

const std::string CORRELATING = "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/out/events\n"
                                "BufferEvents=NO\nUseStateCorrelation=YES\nStateCorrelationConfigURL=file:///x\n";

class Correlation : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    // Read by the client when it loads the machine; the loader itself is not involved.
    setenv("LD_LIBRARY_PATH", ED_TEST_JVM_DIR, 1);
    setenv("CLASSPATH", ED_TEST_CORRELATOR, 1);
    std::filesystem::create_directories(at("/var/out"));
    write("/etc/correlating.conf", CORRELATING);
  }
  void TearDown() override {
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("CLASSPATH");
    EdHome::TearDown();
  }
  static int put(mok_handle *handle, std::string event) { return mok_put_event(handle, event.data()); }
  std::vector<std::string> sent() const {
    std::vector<std::string> events;
    const std::string text = read("/var/out/events");
    for (size_t start = 0, end; (end = text.find('\x01', start)) != std::string::npos; start = end + 1)
      events.push_back(text.substr(start, end - start - 1));
    return events;
  }
};

TEST_F(Correlation, EventsPassTheCorrelator) {
  mok_handle *handle = mok_create_handle_c("/etc/correlating.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(handle, nullptr);
  const struct {
    const char *event;
    bool accepted;
  } cases[] = {{"Plain;n=1", true}, {"Hold;n=2", true},  {"Refuse;n=3", false}, {"Throw;n=4", false},
               {"Width;n=5", true}, {"Bogus;n=6", false}, {"Plain;n=7", true}};
  for (const auto &c : cases) EXPECT_EQ(put(handle, c.event) > 0, c.accepted) << c.event;
  EXPECT_EQ(put(handle, "Keep;n=8"), static_cast<int>(std::string("Keep;n=8;END\n\x01").size()));
  mok_destroy_handle(handle);
  EXPECT_EQ(sent(), (std::vector<std::string>{"Plain;n=1;END", "Width;n=5;END", "Plain;n=7;END", "Keep;n=8;END"}));
}

TEST_F(Correlation, ACallbackForAGoneHandleFailsAndALaterHandleCorrelates) {
  mok_handle *first = mok_create_handle_c("/etc/correlating.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_GT(put(first, "Keep;n=1"), 0);
  mok_handle *second = mok_create_handle_c("/etc/correlating.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(second, nullptr);
  mok_destroy_handle(first);
  EXPECT_EQ(put(second, "Replay;n=2"), -1);  // the correlator calls back with the first handle
  mok_destroy_handle(second);
  mok_handle *third = mok_create_handle_c("/etc/correlating.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(third, nullptr);
  EXPECT_GT(put(third, "Plain;n=3"), 0);
  mok_destroy_handle(third);
  EXPECT_EQ(sent(), std::vector<std::string>{"Plain;n=3;END"});  // each handle begins the file anew
}

TEST_F(Correlation, EventsSentOnGoThroughTheCacheFromAnotherThread) {
  write("/etc/cached.conf", CORRELATING + "BufferEvents=YES\nBufEvtPath=/var/cache/correlated\n");
  mok_handle *handle = nullptr;
  std::thread creator([&] { handle = mok_create_handle_c("/etc/cached.conf", nullptr, 0, 0, 2, 0); });
  creator.join();  // the thread that made the handle has ended; this one is attached anew
  ASSERT_NE(handle, nullptr);
  EXPECT_GT(put(handle, "Plain;n=1"), 0);
  EXPECT_TRUE(waitFor([&] { return sent() == std::vector<std::string>{"Plain;n=1;END"}; }));
  mok_destroy_handle(handle);
}

TEST_F(Correlation, AReceiveHandleIgnoresTheKey) {
  write("/etc/receive.conf", "BufferEvents=NO\nUseStateCorrelation=YES\nTransportList=r\nrType=SOCKET\n"
                             "rChannels=in\ninServerLocation=localhost\ninPort=0\ninPortMapper=NO\n");
  mok_handle *handle = mok_create_handle_c("/etc/receive.conf", nullptr, 0, 0, 2, 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->correlator, nullptr);
  mok_destroy_handle(handle);
}

}  // namespace
