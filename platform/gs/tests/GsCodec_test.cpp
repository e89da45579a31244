// The byte form: records come back equal, and malformed or oversized payloads are refused.
#include "platform/gs/GsCodec.h"

#include <gtest/gtest.h>

#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {
namespace {

// Gives scalars, lists, state and message values unlike each other, so that a field lost or
// swapped by the codec shows up when the records are compared. The message of 2048 bytes is the
// longest that is accepted.
ha_gs_notification_t fullNotification() {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_APPROVED_NOTIFICATION;
  n.gs_handle = 3;
  n.gs_request_type = HA_GS_FAILURE_LEAVE;
  n.gs_whats_changed = HA_GS_CURRENT_MEMBERSHIP | HA_GS_PROPOSED_MEMBERSHIP;
  n.gs_phase_number = 2;
  n.gs_proposer = 0x10001;
  n.gs_current_membership = {0x10001, 0x20002, 0x30003};
  n.gs_changing_members = {0x30003};
  n.gs_leave_list = {{0, HA_GS_NODE_DIED}};
  n.gs_current_state = bytes(std::string(60, 's'));
  n.gs_message = bytes(std::string(2048, 'm'));
  n.gs_ping_sequence = 9;
  return n;
}

TEST(GsCodecTest, RecordsSurviveTheRoundTrip) {
  Request r;
  r.kind = RequestKind::Vote;
  r.handle = 7;
  r.attributes = groupAttributes();
  r.expel.gs_expel_list = {0x20002};
  r.expel.gs_deactivate_flag = "EXPEL";
  r.has_state = true;
  // The longest state the machine accepts; the codec must not refuse a value that lies exactly on
  // the limit.
  r.state = bytes(std::string(256, 'x'));
  r.vote = HA_GS_VOTE_CONTINUE;
  Request backR;
  ASSERT_TRUE(decode(encode(r), backR));
  EXPECT_EQ(backR, r);

  Reply reply{HA_GS_COLLIDE, 42};
  Reply backReply;
  ASSERT_TRUE(decode(encode(reply), backReply));
  EXPECT_EQ(backReply, reply);

  ha_gs_notification_t n = fullNotification();
  ha_gs_notification_t backN;
  ASSERT_TRUE(decode(encode(n), backN));
  EXPECT_EQ(backN, n);
}

TEST(GsCodecTest, MalformedPayloadsAreRefused) {
  std::vector<uint8_t> good = encode(fullNotification());
  ha_gs_notification_t out;
  // One byte short and one byte over: decode has to use up the payload exactly, so a spare zero at
  // the end is as wrong as a missing byte.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  EXPECT_FALSE(decode(truncated, out));
  EXPECT_FALSE(decode(trailing, out));
  EXPECT_FALSE(decode(std::vector<uint8_t>{}, out));

  // A list count far beyond the bytes that follow is refused before anything is allocated.
  std::vector<uint8_t> huge = encode(ha_gs_notification_t{});
  // Ten words of 4 bytes put the count at offset 40. Adding or moving a field before the
  // membership changes this offset, and the bytes below would then overwrite something else.
  size_t countAt = 10 * 4;  // the current membership's count follows ten words
  huge[countAt] = 0xff;
  huge[countAt + 1] = 0xff;
  huge[countAt + 2] = 0xff;
  huge[countAt + 3] = 0x7f;
  EXPECT_FALSE(decode(huge, out));

  Request tooBig;
  tooBig.kind = RequestKind::SendMessage;
  tooBig.has_message = true;
  // One byte over the limit of 2048. The payload is well formed otherwise and encode does not stop
  // it, so the refusal must come from decode.
  tooBig.message.assign(2049, 'm');
  Request back;
  EXPECT_FALSE(decode(encode(tooBig), back)) << "a message over the limit";
}

}  // namespace
}  // namespace dorv_gs::testing
