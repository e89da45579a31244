#pragma once
// One peer message being sent or received. A message to send is cut into segments of at
// most gMaxGSMsgSize bytes, each the 44-byte header followed by data; a received message is
// put together again from its segments, strictly in order, from one sender.
//
// Reassembly refuses, with an RMOperError and the message unchanged: a segment shorter than
// the header, one out of order (a gap or a repeat), a first segment announcing more than
// gMaxPeerMsgSize bytes, and a later segment of another sender or kind or whose data and
// `remaining` do not continue what the earlier segments announced.
#include <cstdint>
#include <memory>
#include <vector>

#include "daemon/peer/MsgHdr.h"
#include "platform/base/ThreadSafety.h"

class Message {
 public:
  // A message to send (`ctl` true) over a copy of `size` bytes at `data` (none when data is
  // null). The header must carry segment number 1.
  Message(std::unique_ptr<MsgHdr> header, const void *data, int32_t size, bool ctl = true);
  // An empty message to receive into.
  Message();
  ~Message();
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;

  // Cuts the next segment into `segment`; answers whether more segments follow. A received
  // message, or one whose segments are all cut, yields an empty segment and false.
  bool sendData(std::vector<char> &segment);
  // Appends one received segment.
  void peerMsg(const char *segment, int32_t length);

  // The header and the data, for a message no thread changes any more.
  const MsgHdr *getHdr() const;
  const char *getData() const;
  int32_t getLen() const;
  bool getType() const { return its_MsgType; }
  int32_t getOffset() const;
  int32_t getRemaining() const;
  // A received message: its last header announced more data. A message to send: data is
  // left to cut.
  bool isMore() const;
  // Rewinds a message to send to its first segment.
  void reset();

 private:
  const bool its_MsgType;  // true: this node sends it
  mutable dorv_base::AnnotatedMutex its_MessageLock;  // guards the fields below
  std::unique_ptr<MsgHdr> its_pMsgHdr GUARDED_BY(its_MessageLock);
  // Sending: the whole data; receiving: what arrived so far.
  std::vector<char> its_Data GUARDED_BY(its_MessageLock);
  int32_t its_Offset GUARDED_BY(its_MessageLock) = 0;     // sending: data bytes already cut into segments
  int32_t its_Remaining GUARDED_BY(its_MessageLock) = 0;  // sending: data bytes not yet cut
};
