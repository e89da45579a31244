#pragma once
// A cluster host of the central object for tests.
#include <atomic>

#include "daemon/core/TOLVA.h"
#include "daemon/core/TOLVAClusterHost.h"

// The central object's cluster host for tests that read a cluster without the peer side,
// which it stands in for: the join asked for, the node count and quorum state kept, the
// quorum counts of a majority, the stops recorded.
class RecordingClusterHost : public TOLVAClusterHost {
 public:
  using TOLVAClusterHost::TOLVAClusterHost;
  void join() override { ++joins; }
  void calculateQuorum() override { tolva().role().setQuorumCounts(tolva().getTotalNodeCnt() / 2 + 1, 1); }
  void plusTotalNodeCnt() override { tolva().setNodeCnt(tolva().getTotalNodeCnt() + 1); }
  void minusTotalNodeCnt() override { tolva().setNodeCnt(tolva().getTotalNodeCnt() - 1); }
  void updateQuorumState(uint32_t state) override { tolva().role().setOpQuorumState(state); }
  void verifyConfigComplete() override { ++completions; }
  void die(int code, unsigned, const char *) override { dieCode = code; }
  std::atomic<int> joins{0}, completions{0}, dieCode{-1};
};
