#pragma once
// The central object's worker orders and timers of the peer protocol.
#include "daemon/support/TimeBlock.h"
#include "daemon/support/WorkBlock.h"

enum tolva_work_t : int {
  START_CONFIG = 0,
  VERIFY_CONFIG_COMPLETE = 1,
  SYNCHRONIZE_CONFIG = 2,
  GS_JOIN_RETRY = 3,
  POST_MIGRATION = 4,
  SEND_IVN = 5,
  START_QUEUED_PROTOCOL = 6,
  START_NEW_CONFIG = 7,
  RESEND_REQUESTS = 8,
};

enum tolva_to_t : int { SETTLE_DOWN_TO = 1, WQT_SDT_TO = 2, CONFIGMGR_TO = 3 };

// Engine work the protocol queues for the central object.
enum peer_engine_work_t : int { PEER_REPORT_STATE = 0, PEER_SET_QUORUM = 1 };

class PeerProtocol;

// One order; runs PeerProtocol::doWork on the worker and ends itself.
class PeerOrder : public WorkBlock {
 public:
  PeerOrder(PeerProtocol &protocol, tolva_work_t reason) : protocol_(protocol), reason_(reason) {}
  void doWork() override;
  int getReason() override { return reason_; }
  WORK_TYPE getType() override { return RESWORK_TYPE; }

 private:
  PeerProtocol &protocol_;
  tolva_work_t reason_;
};

// One timer; its owner, the protocol, deletes it when it fired or was cancelled.
class PeerTimer : public TimeBlock {
 public:
  PeerTimer(PeerProtocol &protocol, tolva_to_t reason, int seconds)
      : TimeBlock(seconds), protocol_(protocol), reason_(reason) {}
  void doTime() override;
  int getReason() override { return reason_; }

 private:
  PeerProtocol &protocol_;
  tolva_to_t reason_;
};
