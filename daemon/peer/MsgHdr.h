#pragma once
// The in-memory header of a peer message: one MsgHdr_t, filled as every sender fills it.
#include <cstdint>

#include "daemon/peer/PeerFormats.h"

class MsgHdr {
 public:
  // A header of the given kind, segment number and sender, with `remaining` 0 and the
  // active version of this moment.
  MsgHdr(uint32_t msgId, uint32_t segNumber, uint32_t senderId, uint8_t flag = 0);

  const MsgHdr_t &raw() const { return its_Hdr; }
  uint32_t getTOLVAVersion() const { return its_Hdr.Version; }
  uint32_t getActiveVersion() const { return its_Hdr.activeVersion; }
  uint32_t getEndianness() const { return its_Hdr.endianness; }
  uint32_t getMsgID() const { return its_Hdr.MsgID; }
  uint32_t getSenderID() const { return its_Hdr.senderID; }
  uint32_t getLeft() const { return its_Hdr.remaining; }
  void setLeft(uint32_t left) { its_Hdr.remaining = left; }
  uint32_t getSegment() const { return its_Hdr.SegNumber; }
  void stepSeg() { ++its_Hdr.SegNumber; }
  void reset() { its_Hdr.SegNumber = 1; }
  // Takes the fields of a received header, but not its active version, byte order mark or
  // reserved bytes.
  void setValues(const MsgHdr_t &received);

 private:
  MsgHdr_t its_Hdr;
};
