/*
 * Checks that FrameReader cuts a byte stream into the frames that encodeFrame wrote and fails on
 * headers it cannot accept. It also checks that WireReader returns what WireWriter wrote and
 * throws on reads past the body.
 */
#include "platform/hubclient/FrameReader.h"

#include <gtest/gtest.h>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {
namespace {

TEST(FrameReader, CutsAStreamFedByteByByteIntoFrames) {
  // The bodies cover a short one, an empty one and one longer than a 16-bit length could express.
  std::string stream = encodeFrame(Frame{3, 7, 42, "first"}) + encodeFrame(Frame{1, 2, 0, ""}) +
                       encodeFrame(Frame{2, 9, 5, std::string(70000, 'x')});
  FrameReader reader;
  std::vector<Frame> frames;
  // Single bytes split every header and body, so the reader must keep partial frames between
  // calls.
  for (char c : stream) {
    reader.feed(std::string_view(&c, 1));
    while (auto f = reader.next()) frames.push_back(*f);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].channel, 3);
  EXPECT_EQ(frames[0].type, 7u);
  EXPECT_EQ(frames[0].tag, 42u);
  EXPECT_EQ(frames[0].body, "first");
  EXPECT_EQ(frames[1].body, "");
  EXPECT_EQ(frames[2].body.size(), 70000u);
  EXPECT_EQ(reader.pending(), 0u);
  EXPECT_FALSE(reader.failed());
}

TEST(FrameReader, RefusesBadHeadersBeforeBufferingTheirBody) {
  struct Case {
    const char *what;
    uint32_t length;
    uint16_t version;
  };
  // The length counts the 12 header bytes after it (2 + 2 + 4 + 4) plus the body, so 11 is one too
  // few and 12 + MAX_FRAME_BODY + 1 is one too many. The first case has a valid length, which
  // leaves only the version to refuse.
  const Case cases[] = {
      {"foreign version", 12, 2},
      {"too short", 11, FRAME_VERSION},
      {"too long", static_cast<uint32_t>(12 + MAX_FRAME_BODY + 1), FRAME_VERSION},
      {"huge", 0xFFFFFFFFu, FRAME_VERSION},
  };
  for (const Case &k : cases) {
    FrameReader reader;
    // Only a header is fed, so the failure cannot depend on any body byte.
    reader.feed(WireWriter().u32(k.length).u16(k.version).u16(0).u32(1).u32(1).take());
    EXPECT_FALSE(reader.next().has_value()) << k.what;
    EXPECT_TRUE(reader.failed()) << k.what;
    EXPECT_FALSE(reader.error().empty()) << k.what;
  }
  // A frame that announces less than its header fails with the bytes it sent, without
  // waiting for the rest of a header.
  FrameReader shortFrame;
  // Just 8 bytes arrive here: the length, the version and the channel field.
  shortFrame.feed(WireWriter().u32(4).u16(FRAME_VERSION).u16(0).take());
  EXPECT_FALSE(shortFrame.next().has_value());
  EXPECT_TRUE(shortFrame.failed());
  // The largest allowed body is accepted.
  FrameReader reader;
  reader.feed(encodeFrame(Frame{0, 1, 1, std::string(MAX_FRAME_BODY, 'y')}));
  EXPECT_TRUE(reader.next().has_value());
  // The writer keeps the same limit as the reader, so it cannot produce a frame that the reader
  // would refuse for its size.
  EXPECT_THROW(encodeFrame(Frame{0, 1, 1, std::string(MAX_FRAME_BODY + 1, 'y')}), HubError);
}

TEST(Wire, ReadsWhatWasWrittenAndRefusesReadsBeyondTheBody) {
  // The bytes within each wide value differ, so a lost or misplaced byte changes the result. The
  // -5 travels as the u32 0xFFFFFFFB.
  std::string body = WireWriter().u8(1).u16(0xBEEF).u32(0xDEADBEEF).u64(0x0123456789ABCDEFull).str("text").i32(-5).take();
  WireReader r(body);
  EXPECT_EQ(r.u8(), 1);
  EXPECT_EQ(r.u16(), 0xBEEF);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
  EXPECT_EQ(r.str(), "text");
  EXPECT_EQ(r.i32(), -5);
  EXPECT_NO_THROW(r.expectEnd());
  EXPECT_THROW(r.u8(), HubError);

  // A string length larger than the body is refused, not allocated.
  std::string lying = WireWriter().u32(0xFFFFFFF0u).take() + "abc";
  // Announces 0xFFFFFFF0 bytes but carries three.
  WireReader l(lying);
  EXPECT_THROW(l.str(), HubError);
  std::string two = WireWriter().u8(1).u8(2).take();
  WireReader trailing(two);
  // Reads one of the two bytes, which leaves one for expectEnd to refuse.
  trailing.u8();
  EXPECT_THROW(trailing.expectEnd(), HubError);
}

}  // namespace
}  // namespace dorv_hub
