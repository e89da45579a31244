#pragma once
// What the cluster reading through WQT hands on to the peer protocol, the host membership
// and the control class: the join of the peer group, the domain's node count and quorum,
// a node's host membership, the active version stored in the registry and the end of the
// configuration's verification. The daemon's host forwards to the central object's peer
// protocol and the group-services subscriber (each step traced when they are missing);
// tests install their own with setClusterHost.
#include <cstdint>

#include "daemon/peer/TOLVASubscriber.h"

class Node;
class TOLVA;

class ClusterHost {
 public:
  virtual ~ClusterHost() = default;

  // PeerProtocol::Join, once the provider exists.
  virtual void join(TOLVA &tolva);
  // The quorum counts from the node count and the quorum type.
  virtual void calculateQuorum(TOLVA &tolva);
  // The domain's node count goes up or down by one; the quorum counts follow.
  virtual void plusTotalNodeCnt(TOLVA &tolva);
  virtual void minusTotalNodeCnt(TOLVA &tolva);
  // The peer domain's operational quorum state.
  virtual void updateQuorumState(TOLVA &tolva, uint32_t state);
  // TOLVASubscriber::nodeRegister of the group-services bootstrap's subscriber.
  virtual nodeState_t nodeRegister(Node *node, uint32_t nodeNum);
  // The active version the control class's row holds in this node's registry, read
  // through a temporary control point of the class; 0 when there is none or no resource
  // manager control point exists.
  virtual uint32_t readActiveVersion();
  // The worker order VERIFY_CONFIG_COMPLETE.
  virtual void verifyConfigComplete(TOLVA &tolva);
};

// Installs the host (null restores the daemon's); the host outlives its use.
void setClusterHost(ClusterHost *host);
ClusterHost &clusterHost();

// Where the cluster reading stops the daemon (die); a test installs its own to observe
// the stop (null restores die). The replacement may return.
using ClusterDieFunction = void (*)(int code, unsigned line, const char *file);
void setClusterDie(ClusterDieFunction function);
void clusterDie(int code, unsigned line, const char *file);
