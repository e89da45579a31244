// Events survive an outage of every transport and the end of the process that submitted
// them: a child process fills the file cache while its file transport cannot open its file;
// this process then opens the same cache, and once the file can be written it receives every
// event once, in order, and then its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"

namespace {

constexpr int CHILD_EVENTS = 10000, OWN_EVENTS = 10;

class EndToEnd : public EdHome {};

std::vector<std::string> split(const std::string &text) {
  std::vector<std::string> events;
  for (size_t start = 0, end; (end = text.find('\x01', start)) != std::string::npos; start = end + 1)
    events.push_back(text.substr(start, end - start + 1));
  return events;
}

std::string numbered(const char *kind, int n) {
  char text[32];
  snprintf(text, sizeof text, "%s;n=%05d", kind, n);
  return text;
}

TEST_F(EndToEnd, CachedEventsOutliveTheirProcessAndTheOutage) {
  write("/etc/e2e.conf",
        "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/spool/out/events\n"
        "BufEvtPath=/var/cache/e2e\nBufEvtMaxSize=1024\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    mok_handle *handle = mok_create_handle_c("/etc/e2e.conf", nullptr, 0, 0, 2, 0);
    int stored = 0;
    for (int n = 0; handle && n < CHILD_EVENTS; ++n) {
      std::string event = numbered("Child", n);
      stored += mok_put_event(handle, event.data()) > 0;
    }
    _exit(stored == CHILD_EVENTS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(exists("/var/spool/out/events"));

  mok_handle *handle = mok_create_handle_c("/etc/e2e.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(handle, nullptr);
  std::filesystem::create_directories(at("/var/spool/out"));
  for (int n = 0; n < OWN_EVENTS; ++n) {
    std::string event = numbered("Own", n);
    ASSERT_GT(mok_put_event(handle, event.data()), 0);
  }
  ASSERT_TRUE(waitFor([&] { return split(read("/var/spool/out/events")).size() >= CHILD_EVENTS + OWN_EVENTS; },
                      std::chrono::seconds(60)));
  mok_destroy_handle(handle);
  std::vector<std::string> expected;
  for (int n = 0; n < CHILD_EVENTS; ++n) expected.push_back(numbered("Child", n) + ";END\n\x01");
  for (int n = 0; n < OWN_EVENTS; ++n) expected.push_back(numbered("Own", n) + ";END\n\x01");
  EXPECT_EQ(split(read("/var/spool/out/events")), expected);
}

}  // namespace
