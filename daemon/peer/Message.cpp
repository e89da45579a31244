/*
 * Cuts an outgoing message into segments and rebuilds an incoming one, with the header doubling as
 * the progress record. When sending, its segment number is the next one to cut; when receiving,
 * its segment number and remaining count are those of the last segment accepted. One lock covers
 * header, data and counters, so a segment is cut or appended as a single step.
 */
#include "daemon/peer/Message.h"

#include <cstring>

#include "platform/rmf/RMErrors.h"

namespace {
// The caller passes its own line, so the error points at the check that failed and not at this
// helper.
[[noreturn]] void refuseSegment(unsigned line, const char *condition) {
  throw dorv_rmf2v::RMOperError("Message::peerMsg", line, __FILE__, condition, 0);
}
}  // namespace

Message::Message(std::unique_ptr<MsgHdr> header, const void *data, int32_t size, bool ctl)
    : its_MsgType(ctl), its_pMsgHdr(std::move(header)) {
  if (data && size > 0) {
    const char *bytes = static_cast<const char *>(data);
    its_Data.assign(bytes, bytes + size);
  }
  its_Remaining = static_cast<int32_t>(its_Data.size());
}

Message::Message() : its_MsgType(false) {}

Message::~Message() = default;

const MsgHdr *Message::getHdr() const {
  dorv_base::MutexLock lock(its_MessageLock);
  return its_pMsgHdr.get();
}

const char *Message::getData() const {
  dorv_base::MutexLock lock(its_MessageLock);
  return its_Data.empty() ? nullptr : its_Data.data();
}

int32_t Message::getLen() const {
  dorv_base::MutexLock lock(its_MessageLock);
  return static_cast<int32_t>(its_Data.size());
}

int32_t Message::getOffset() const {
  dorv_base::MutexLock lock(its_MessageLock);
  return its_Offset;
}

int32_t Message::getRemaining() const {
  dorv_base::MutexLock lock(its_MessageLock);
  return its_Remaining;
}

bool Message::isMore() const {
  dorv_base::MutexLock lock(its_MessageLock);
  if (!its_MsgType) return its_pMsgHdr && its_pMsgHdr->getLeft() != 0;
  return its_Remaining != 0;
}

void Message::reset() {
  dorv_base::MutexLock lock(its_MessageLock);
  if (its_pMsgHdr) its_pMsgHdr->reset();
  its_Offset = 0;
  its_Remaining = static_cast<int32_t>(its_Data.size());
}

bool Message::sendData(std::vector<char> &segment) {
  segment.clear();
  dorv_base::MutexLock lock(its_MessageLock);
  if (!its_MsgType || !its_pMsgHdr) return false;
  // A message without data still needs its header sent. On segment 1 the test lets it through and
  // yields 44 bytes; stepSeg then makes the number 2, and the next call stops here.
  if (its_Remaining == 0 && its_pMsgHdr->getSegment() > 1) return false;
  // A segment carries at most 2048 - 44 = 2004 data bytes, so 5000 bytes go out as 2004, 2004 and
  // 992, with 2996, 992 and 0 announced as remaining.
  const int32_t data = its_Remaining < gMaxSegData ? its_Remaining : gMaxSegData;
  its_Remaining -= data;
  its_pMsgHdr->setLeft(static_cast<uint32_t>(its_Remaining));
  segment.resize(sizeof(MsgHdr_t) + static_cast<size_t>(data));
  std::memcpy(segment.data(), &its_pMsgHdr->raw(), sizeof(MsgHdr_t));
  if (data > 0) std::memcpy(segment.data() + sizeof(MsgHdr_t), its_Data.data() + its_Offset, static_cast<size_t>(data));
  its_Offset += data;
  its_pMsgHdr->stepSeg();
  return its_Remaining != 0;
}

void Message::peerMsg(const char *segment, int32_t length) {
  if (!segment || its_MsgType) return;
  if (length < static_cast<int32_t>(sizeof(MsgHdr_t))) refuseSegment(__LINE__, "(segLen < sizeof(MsgHdr_t))");
  MsgHdr_t peer;
  std::memcpy(&peer, segment, sizeof peer);
  const uint32_t data = static_cast<uint32_t>(length) - sizeof(MsgHdr_t);

  dorv_base::MutexLock lock(its_MessageLock);
  const uint32_t expected = its_pMsgHdr ? its_pMsgHdr->getSegment() + 1 : 1;
  if (peer.SegNumber != expected) refuseSegment(__LINE__, "!(pPeerHdr->SegNumber != Segment)");
  if (!its_pMsgHdr) {
    // Testing data first keeps the unsigned subtraction from wrapping round. The checks down to
    // the end of this block come before any field changes, which is what leaves the message intact
    // after a refusal.
    if (data > gMaxPeerMsgSize || peer.remaining > gMaxPeerMsgSize - data)
      refuseSegment(__LINE__, "(segment announces a message above the size limit)");
  } else {
    if (peer.senderID != its_pMsgHdr->getSenderID()) refuseSegment(__LINE__, "(segment of another sender)");
    if (peer.MsgID != its_pMsgHdr->getMsgID()) refuseSegment(__LINE__, "(segment of another message kind)");
    const uint32_t announced = its_pMsgHdr->getLeft();
    if (data > announced || peer.remaining != announced - data)
      refuseSegment(__LINE__, "(segment does not continue the announced message)");
  }
  if (!its_pMsgHdr) {
    its_pMsgHdr = std::make_unique<MsgHdr>(NO_MSGID, 0, 0);
    its_Data.reserve(data + peer.remaining);
  }
  // Storing the received number and remaining count sets what the next segment must match.
  its_pMsgHdr->setValues(peer);
  its_Data.insert(its_Data.end(), segment + sizeof(MsgHdr_t), segment + length);
}
