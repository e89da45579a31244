// Peer message layouts, cutting into segments and reassembly under hostile segment orders.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "daemon/peer/Message.h"
#include "platform/rmf/RMErrors.h"

namespace {

// The bytes count up and wrap after 256. A full segment carries 2004 data bytes, so the three
// segments of a 5000-byte message start at 0, 212 and 168, and a misplaced one shows in the
// comparison.
std::vector<char> pattern(size_t n) {
  std::vector<char> v(n);
  std::iota(v.begin(), v.end(), char(0));
  return v;
}

// An empty vector is passed as a null pointer with length 0, which makes a message of a header
// alone.
Message outbound(uint32_t id, const std::vector<char> &data, uint32_t sender = 3) {
  return Message(std::make_unique<MsgHdr>(id, 1, sender), data.empty() ? nullptr : data.data(),
                 static_cast<int32_t>(data.size()));
}

// Calls sendData until it reports no more; the call that returns false may still have filled the
// last segment, so that one is stored before the loop ends. This uses the message up, and it needs
// reset before it can be cut again.
std::vector<std::vector<char>> cutAll(Message &m) {
  std::vector<std::vector<char>> segments;
  std::vector<char> seg;
  bool more = true;
  while (more) {
    more = m.sendData(seg);
    if (seg.empty()) break;
    segments.push_back(seg);
  }
  m.sendData(seg);
  EXPECT_TRUE(seg.empty()) << "nothing is left after the last segment";
  return segments;
}

// Copied out because a char buffer need not be aligned for MsgHdr_t.
MsgHdr_t headerOf(const std::vector<char> &seg) {
  MsgHdr_t h;
  std::memcpy(&h, seg.data(), sizeof h);
  return h;
}

TEST(PeerFormatTest, HeaderAndStateLayouts) {
  // Set before the header is built, since the header takes its active version from this global,
  // while Version holds the install version 1.2.0.7.
  gActiveTOLVA_VN = 0x01020003;
  MsgHdr h(SENDIVN_MSGID, 1, 7);
  const MsgHdr_t &raw = h.raw();
  EXPECT_EQ(raw.LenHdr, 44u);
  EXPECT_EQ(raw.Version, 0x01020007u);
  EXPECT_EQ(raw.activeVersion, 0x01020003u);
  EXPECT_EQ(raw.endianness, 1u);
  EXPECT_EQ(raw.senderID, 7u);
  MsgHdr_t other = raw;
  other.activeVersion = 9;
  other.SegNumber = 5;
  other.remaining = 12;
  MsgHdr copy(NO_MSGID, 0, 0);
  copy.setValues(other);
  EXPECT_EQ(copy.getSegment(), 5u);
  EXPECT_EQ(copy.getLeft(), 12u);
  EXPECT_EQ(copy.getActiveVersion(), 0x01020003u) << "the active version is not copied";
  gActiveTOLVA_VN = TOLVA_R11_VN;

  State s;
  // A state shorter than the structure fills what it covers and leaves the rest zero: four bytes
  // set len, lowest byte first, and CVN stays 0. A longer one is read up to 60 bytes, as the
  // 80-byte case shows.
  char shortState[4] = {1, 2, 3, 4};
  EXPECT_EQ(readState(shortState, 4, s), 4);
  EXPECT_EQ(s.len, 0x04030201u);
  EXPECT_EQ(s.CVN, 0u);
  std::vector<char> longer(80, 1);
  EXPECT_EQ(readState(longer.data(), 80, s), 60);
  EXPECT_STREQ(msg_name(SENDREQ_MSGID), "SENDREQ_MSGID");
  EXPECT_STREQ(msg_name(77), "UNKNOWN_MESSAGE");
}

// A segment holds at most 2048 bytes, 44 of them header, which leaves 2004 for data. So 2005 bytes
// spill one byte into a second segment of 45, and 5000 split into 2004, 2004 and 992. No data
// still gives one segment.
TEST(PeerMessageTest, SegmentSizesAtTheBoundaries) {
  struct Case {
    size_t data;
    std::vector<size_t> segments;
  } cases[] = {{0, {44}}, {1, {45}}, {2004, {2048}}, {2005, {2048, 45}}, {4008, {2048, 2048}}, {5000, {2048, 2048, 1036}}};
  for (const Case &c : cases) {
    Message m = outbound(SENDCONFIG_MSGID, pattern(c.data));
    std::vector<std::vector<char>> segs = cutAll(m);
    ASSERT_EQ(segs.size(), c.segments.size()) << c.data;
    uint32_t left = static_cast<uint32_t>(c.data);
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].size(), c.segments[i]) << c.data;
      MsgHdr_t h = headerOf(segs[i]);
      EXPECT_EQ(h.SegNumber, i + 1);
      // remaining counts the data still to come after this segment: for 5000 bytes it runs 2996,
      // 992, 0.
      left -= static_cast<uint32_t>(segs[i].size() - 44);
      EXPECT_EQ(h.remaining, left);
    }
  }
}

TEST(PeerMessageTest, ReassemblyAndResend) {
  const std::vector<char> data = pattern(5000);
  Message out = outbound(SENDDELTAS_MSGID, data);
  std::vector<std::vector<char>> segs = cutAll(out);
  Message in;
  for (size_t i = 0; i < segs.size(); ++i) {
    in.peerMsg(segs[i].data(), static_cast<int32_t>(segs[i].size()));
    EXPECT_EQ(in.isMore(), i + 1 < segs.size());
  }
  ASSERT_EQ(in.getLen(), 5000);
  EXPECT_EQ(std::memcmp(in.getData(), data.data(), 5000), 0);
  EXPECT_EQ(in.getHdr()->getMsgID(), SENDDELTAS_MSGID);
  EXPECT_EQ(in.getHdr()->getSenderID(), 3u);

  out.reset();
  EXPECT_EQ(cutAll(out), segs) << "a rewound message is cut again from segment 1";

  std::vector<char> seg;
  EXPECT_FALSE(in.sendData(seg)) << "a received message yields nothing";
  EXPECT_TRUE(seg.empty());
}

// Each hostile sequence is refused at its last segment, and the message keeps what it had.
TEST(PeerMessageTest, HostileSegmentSequencesAreRefused) {
  // All three messages carry the same data and differ only in sender or kind, so a mixed sequence
  // can be refused only by its header.
  Message good = outbound(SENDCONFIG_MSGID, pattern(5000), 3);
  std::vector<std::vector<char>> s = cutAll(good);
  Message otherSender = outbound(SENDCONFIG_MSGID, pattern(5000), 4);
  std::vector<std::vector<char>> o = cutAll(otherSender);
  Message otherKind = outbound(SENDDELTAS_MSGID, pattern(5000), 3);
  std::vector<std::vector<char>> k = cutAll(otherKind);

  auto withRemaining = [](std::vector<char> seg, uint32_t remaining) {
    std::memcpy(seg.data() + offsetof(MsgHdr_t, remaining), &remaining, 4);
    return seg;
  };
  auto truncated = [](std::vector<char> seg, size_t n) {
    seg.resize(n);
    return seg;
  };
  // The second segment is cut to 100 bytes, but claims to leave what the whole one would.
  std::vector<char> shortSecond = truncated(s[1], 100);

  // Two cases turn on the remaining count. With 100 announced, the next segment brings 2004 bytes.
  // The shortened segment carries 56 bytes after 2996 were left, so 2940 should remain, but its
  // header still says 992.
  struct Case {
    const char *what;
    std::vector<std::vector<char>> sequence;
  } cases[] = {
      {"shorter than the header", {truncated(s[0], 43)}},
      {"segment 2 first", {s[1]}},
      {"segment 1 twice", {s[0], s[0]}},
      {"a gap", {s[0], s[2]}},
      {"another sender's segment 2", {s[0], o[1]}},
      {"another kind's segment 2", {s[0], k[1]}},
      {"more data than announced", {withRemaining(s[0], 100), s[1]}},
      {"remaining does not follow", {s[0], shortSecond}},
      {"a first segment above the size limit", {withRemaining(s[0], gMaxPeerMsgSize)}},
  };
  for (const Case &c : cases) {
    Message in;
    // Feeds all but the last segment outside EXPECT_THROW, so a refusal that comes too early also
    // fails the test.
    for (size_t i = 0; i + 1 < c.sequence.size(); ++i)
      in.peerMsg(c.sequence[i].data(), static_cast<int32_t>(c.sequence[i].size()));
    const int32_t before = in.getLen();
    const std::vector<char> &last = c.sequence.back();
    EXPECT_THROW(in.peerMsg(last.data(), static_cast<int32_t>(last.size())), dorv_rmf2v::RMOperError) << c.what;
    EXPECT_EQ(in.getLen(), before) << c.what;
  }
  // After segment 3 is refused for coming too early, segment 2 must still be accepted, so a
  // refusal may not move the expected segment number.
  Message in;
  in.peerMsg(s[0].data(), static_cast<int32_t>(s[0].size()));
  EXPECT_THROW(in.peerMsg(s[2].data(), static_cast<int32_t>(s[2].size())), dorv_rmf2v::RMOperError);
  in.peerMsg(s[1].data(), static_cast<int32_t>(s[1].size()));
  in.peerMsg(s[2].data(), static_cast<int32_t>(s[2].size()));
  EXPECT_EQ(in.getLen(), 5000) << "a refused segment does not spoil the message";
  EXPECT_FALSE(in.isMore());
}

}  // namespace
