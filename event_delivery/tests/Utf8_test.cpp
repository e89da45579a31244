// UTF-8 and the server's encoding: the mark in front of a sent event, the code set of an older
// server, and the splitting of event buffers.
#include <gtest/gtest.h>

#include <string>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"
#include "event_delivery/tests/EdHome.h"

namespace {

class Utf8 : public EdHome {
 protected:
  // The transport is a FILE without channels; the tests here look at prepared or buffered bytes
  // rather than at what the transport writes.
  mok_handle *handle(const std::string &config) {
    write("/etc/u.conf", "BufferEvents=NO\nTransportList=t\ntType=FILE\n" + config);
    return mok_create_handle_c("/etc/u.conf", nullptr, 0, 0, 2, 0);
  }
  // What the handle would send for a UTF-8 event.
  std::string prepared(mok_handle *h, const std::string &event) {
    // Goes in as the event's length and comes back as the length of the prepared text, which may
    // differ because of the mark or the conversion.
    long length = static_cast<long>(event.size());
    int allocated = 0;
    const char *text = prepare_to_send_utf8_msg(event.c_str(), &length, &allocated, h);
    // Copied by length before anything is freed. Without an allocation the text needs no freeing
    // here, and allocated tells the two cases apart.
    std::string out(text, length);
    if (allocated) doFree(const_cast<char *>(text));
    return out;
  }
};

// The \x03 byte in front is the mark. Preparing an event that already carries it returns the same
// bytes, so a second pass does not add another.
TEST_F(Utf8, SentEventsAreMarkedOnce) {
  mok_handle *h = handle("");
  ASSERT_NE(h, nullptr);
  std::string once = prepared(h, "A;b=\xc3\xa9;END\n\x01");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x03A" would
  // be read as one character.
  EXPECT_EQ(once, "\x03" "A;b=\xc3\xa9;END\n\x01");
  EXPECT_EQ(prepared(h, once), once);
  mok_destroy_handle(h);
}

// The two UTF-8 bytes c3 a9 become the single byte e9 of ISO 8859-1, and no mark is put in front.
TEST_F(Utf8, OlderServersGetTheirOwnCodeSet) {
  mok_handle *h = handle("Pre37Server=yes\nPre37ServerEncoding=ISO88591\n");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->server_cs, nullptr);
  EXPECT_EQ(prepared(h, "A;b=\xc3\xa9;END"), "A;b=\xe9;END");
  mok_destroy_handle(h);
}

TEST_F(Utf8, LocalTextsBecomeUtf8) {
  mok_handle *h = handle("");
  ASSERT_NE(h, nullptr);
  long length = 0;
  // Four local bytes become five, since e9 turns into c3 a9; the new length comes back through the
  // last argument.
  char *text = mok_to_utf8_l("caf\xe9", 4, h->local_cs, &length);
  EXPECT_EQ(std::string(text, length), "caf\xc3\xa9");
  doFree(text);
  // A null text gives an empty string rather than null, and the caller frees it like any other
  // result.
  text = mok_to_utf8(nullptr, h->local_cs);
  EXPECT_STREQ(text, "");
  doFree(text);
  mok_destroy_handle(h);
}

TEST(EventScan, SplitsBuffersAtSeparators) {
  // A writable array, because the scan ends the found event with a null in place of its separator.
  // Each event takes 7 bytes, so the second starts at offset 7, which is what the first scan
  // returns.
  char buffer[] = "A;END\n\x01" "B;END\n\x01";
  char *event = nullptr;
  int length = 0;
  int next = ed_scan(0, buffer, sizeof buffer - 1, 0, &event, &length);
  EXPECT_EQ(next, 7);
  EXPECT_STREQ(event, "A;END\n");
  EXPECT_EQ(ed_scan(0, buffer, sizeof buffer - 1, next, &event, &length), -1);  // the last byte ends the scan
  // Counts separators: the "C" after the last one is not an event.
  EXPECT_EQ(ed_scan_n("A\x01" "B\x01" "C", 5), 2);
  const char *found = nullptr;
  // The second event is found in place with its separator, so its length is 3, whereas the copy
  // made by ed_scan_get_n below ends before the separator.
  EXPECT_EQ(ed_scan_for_n("A\x01" "BB\x01" "C", 2, 6, &found, &length), 2);
  EXPECT_EQ(std::string(found, length), "BB\x01");
  char *copy = ed_scan_get_n("A\x01" "BB\x01", 2, 5, &length);
  EXPECT_STREQ(copy, "BB");
  doFree(copy);
}

TEST_F(Utf8, BufferingToAFileStoresEachEvent) {
  mok_handle *h = handle("BufEvtPath=/var/cache/direct\n");
  ASSERT_NE(h, nullptr);
  h->config->persistence = 1;  // a file, but no cache of the handle's own
  EXPECT_EQ(mok_buffer_event(h, "\x03" "A;END\n\x01" "B;END\n\x01"), -1);  // no buffering configured
  // Two events of 7 bytes make 14; the leading mark is not counted.
  EXPECT_EQ(common_buffer_event_to_file_hack(h, "\x03" "A;END\n\x01" "B;END\n\x01", nullptr, 1), 14);
  int fd = -1;
  EXPECT_EQ(mok_event_buffer_size(h, nullptr, &fd), 68);
  EXPECT_GE(fd, 0);
  // The size query hands out an open descriptor, which the caller has to close.
  close(fd);
  mok_destroy_handle(h);
}

}  // namespace
