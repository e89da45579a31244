/*
 * Builds a message header from this node's versions and copies in the fields of a received one.
 */
#include "daemon/peer/MsgHdr.h"

#include <cstring>

MsgHdr::MsgHdr(uint32_t msgId, uint32_t segNumber, uint32_t senderId, uint8_t flag) {
  // Message copies this struct byte for byte into each segment, so clearing it first keeps padding
  // and reserved bytes zero on the wire.
  std::memset(&its_Hdr, 0, sizeof its_Hdr);
  its_Hdr.LenHdr = sizeof(MsgHdr_t);
  its_Hdr.Version = TOLVA_INSTALLED_VN;
  its_Hdr.MsgID = msgId;
  its_Hdr.SegNumber = segNumber;
  its_Hdr.senderID = senderId;
  its_Hdr.flag = flag;
  its_Hdr.activeVersion = gActiveTOLVA_VN.load();
  its_Hdr.endianness = getLocalEndian();
}

void MsgHdr::setValues(const MsgHdr_t &received) {
  its_Hdr.LenHdr = received.LenHdr;
  its_Hdr.Version = received.Version;
  its_Hdr.MsgID = received.MsgID;
  its_Hdr.SegNumber = received.SegNumber;
  its_Hdr.senderID = received.senderID;
  its_Hdr.remaining = received.remaining;
  its_Hdr.flag = received.flag;
}
