// Client handles: creation and its status codes, submission with filters, UTF-8 and
// normalisation, and receive handles over the file transport.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// Exercises handles through the public calls, with the file transport as the far end: send handles
// write /var/out/events and receive handles read it. Tests append their own keys to this base
// text, create a handle in mode 0 to send or 1 to receive, and destroy it when done. Files are
// compared after the handle is destroyed, while received events are awaited by polling.
const std::string FILE_TRANSPORT =
    "TransportList=t1\nt1Type=FILE\nt1Channels=c1\nc1FileName=/var/out/events\n";

class ClientInterface : public EdHome {
 protected:
  mok_handle *create(const std::string &config, int mode = 0) {
    // Made on each call because SubmissionRules removes the directory between its cases.
    std::filesystem::create_directories(at("/var/out"));
    write("/etc/client.conf", config);
    return mok_create_handle_c("/etc/client.conf", nullptr, 0, 0, 2, mode);
  }
  // Taking the string by value gives the library a writable buffer, so tests can pass literals.
  int put(mok_handle *handle, std::string event) { return mok_put_event(handle, event.data()); }
};

TEST_F(ClientInterface, InvalidDeliveryModeGivesNoHandle) {
  write("/etc/client.conf", FILE_TRANSPORT);
  EXPECT_EQ(mok_create_handle_c("/etc/client.conf", nullptr, 0, 0, 2, 2), nullptr);
}

TEST_F(ClientInterface, EventsAreNormalisedOnTheirWayToTheFile) {
  mok_handle *handle = create(FILE_TRANSPORT + "BufferEvents=NO\n");
  ASSERT_NE(handle, nullptr);
  // The missing ";" and "END" are filled in, so all three spellings become the same 11 bytes. The
  // result is that normalised length, not the length passed in.
  for (const char *event : {"A;b=c", "A;b=c;", "A;b=c;END"}) EXPECT_EQ(put(handle, event), 11) << event;
  mok_destroy_handle(handle);
  EXPECT_EQ(read("/var/out/events"), "A;b=c;END\n\x01" "A;b=c;END\n\x01" "A;b=c;END\n\x01");
}

// The result is -1 for a refused event, 0 for a filtered one, else the length written.
// EventMaxSize applies before the ending is added: "A;b=cdefgh" has exactly 10 bytes, passes and
// gives 16. In IN mode a filter has to let an event through, so without filters none passes. The
// Latin-1 byte 0xE9 grows to two bytes in UTF-8, hence 12 rather than 11.
TEST_F(ClientInterface, SubmissionRules) {
  struct Case {
    const char *name;
    std::string config;
    std::string event;
    int result;
    std::string file;
  } cases[] = {
      {"over EventMaxSize", "EventMaxSize=10\n", "A;b=cdefghi", -1, ""},
      {"at EventMaxSize", "EventMaxSize=10\n", "A;b=cdefgh", 16, "A;b=cdefgh;END\n\x01"},
      {"IN without filters", "FilterMode=IN\n", "A;b=c", 0, ""},
      {"filtered out", "Filter:Class=A\n", "A;b=c", 0, ""},
      {"latin-1 to UTF-8", "", "A;b=\xe9", 12, "A;b=\xc3\xa9;END\n\x01"},
      {"no conversion", "NO_UTF8_CONVERSION=YES\n", "A;b=\xe9", 11, "A;b=\xe9;END\n\x01"},
  };
  for (const Case &c : cases) {
    // Without this the next case would also read the events of the one before.
    std::filesystem::remove_all(at("/var/out"));
    mok_handle *handle = create(FILE_TRANSPORT + "BufferEvents=NO\n" + c.config);
    ASSERT_NE(handle, nullptr) << c.name;
    EXPECT_EQ(put(handle, c.event), c.result) << c.name;
    mok_destroy_handle(handle);
    EXPECT_EQ(read("/var/out/events"), c.file) << c.name;
  }
}

TEST_F(ClientInterface, FailedCreationsReportTheirStep) {
  struct Case {
    const char *name;
    std::string config;
    int mode;
    int error;
  } cases[] = {
      {"missing configuration", "", 0, 48},
      {"receive handle without primary", "BufferEvents=NO\n", 1, 820},
      {"state correlation", FILE_TRANSPORT + "BufferEvents=NO\nUseStateCorrelation=YES\n", 0, 827},
  };
  testing::internal::CaptureStderr();
  for (const Case &c : cases) {
    // Cleared so that the code checked below comes from this creation and not from the previous
    // case.
    mok_errno = 0;
    // The expected code selects the path: 48 needs a file that does not exist, so that row's
    // configuration text plays no part.
    const char *path = c.error == 48 ? "/etc/absent.conf" : "/etc/client.conf";
    write("/etc/client.conf", c.config);
    EXPECT_EQ(mok_create_handle_c(path, nullptr, 0, 0, 2, c.mode), nullptr) << c.name;
    EXPECT_EQ(mok_errno, c.error) << c.name;
  }
  // No virtual machine: on the library path it is not (or the build has none).
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Unable to load libjvm.so\nError "), std::string::npos) << errors;
}

// Creation does not need the server. With buffering off there is no cache to hold the event, so
// the failure shows at the put.
TEST_F(ClientInterface, SendHandleWithoutReachableServerIsCreated) {
  mok_handle *handle = create("BufferEvents=NO\n");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(put(handle, "A;b=c"), -1);
  mok_destroy_handle(handle);
}

// Buffering is on by default, so the first handle holds the cache file for as long as it lives,
// and a second one on the same path fails with 823.
TEST_F(ClientInterface, SecondHandleOnTheSameCacheIsRefused) {
  const std::string config = FILE_TRANSPORT + "BufEvtPath=/var/cache/events\n";
  mok_handle *first = create(config);
  ASSERT_NE(first, nullptr);
  mok_errno = 0;
  EXPECT_EQ(create(config), nullptr);
  EXPECT_EQ(mok_errno, 823);
  mok_destroy_handle(first);
}

TEST_F(ClientInterface, CallbackIsForReceiveHandlesOnly) {
  mok_handle *handle = create(FILE_TRANSPORT + "BufferEvents=NO\n");
  ASSERT_NE(handle, nullptr);
  // The call returns 0 for a send handle too, so only the field shows that the callback was not
  // taken.
  EXPECT_EQ(mok_register_callback(handle, [](mok_handle *, char *, int) { return 0; }), 0);
  EXPECT_EQ(handle->em->callback, nullptr);
  mok_destroy_handle(handle);
}

// The callback appends while the test polls count(), so both take the lock.
struct Received {
  std::mutex lock;
  std::vector<std::string> events;
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return events.size();
  }
};
// Global because the callback is a plain function without an argument for the test's own data.
Received gReceived;

int collect(mok_handle *, char *event, int length) {
  std::lock_guard<std::mutex> hold(gReceived.lock);
  gReceived.events.emplace_back(event, length);
  return 0;
}

// Runs once straight from the transport and once through a cache file; order and content must be
// the same.
TEST_F(ClientInterface, ReceiveHandlesDeliverFileEventsToTheCallback) {
  for (const char *buffering : {"BufferEvents=NO\n", "BufferEvents=YES\nBufEvtPath=/var/cache/in\n"}) {
    {
      std::lock_guard<std::mutex> hold(gReceived.lock);
      gReceived.events.clear();
    }
    write("/var/out/events", "A;n=1;END\n\x01"
                             "A;n=2;END\n\x01");
    mok_handle *handle = create(FILE_TRANSPORT + buffering, 1);
    ASSERT_NE(handle, nullptr) << buffering;
    EXPECT_EQ(mok_register_callback(handle, collect), 0);
    ASSERT_TRUE(waitFor([] { return gReceived.count() == 2; })) << buffering;
    // The events are read below without the lock, which relies on the handle, and with it the
    // callback, being gone.
    mok_destroy_handle(handle);
    EXPECT_EQ(gReceived.events[0], "A;n=1;END\n\x01") << buffering;
    EXPECT_EQ(gReceived.events[1], "A;n=2;END\n\x01") << buffering;
  }
}

TEST_F(ClientInterface, ReceiveHandleWithCacheGivesEventsToGet) {
  write("/var/out/events", "A;n=1;END\n\x01");
  mok_handle *handle = create(FILE_TRANSPORT + "BufEvtPath=/var/cache/in\n", 1);
  ASSERT_NE(handle, nullptr);
  char *event = nullptr;
  int length = 0;
  // Polled because the event arrives some time after creation; the last length is kept for the
  // comparison below.
  ASSERT_TRUE(waitFor([&] { return (length = mok_get_event(handle, &event)) > 0; }));
  EXPECT_EQ(std::string(event, length), "A;n=1;END\n\x01");
  // The buffer belongs to the caller and has to be released with free().
  free(event);
  EXPECT_EQ(put(handle, "B;x=y"), -1);
  mok_destroy_handle(handle);
}

}  // namespace
