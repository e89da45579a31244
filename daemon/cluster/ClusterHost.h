#pragma once
// What the reading of the cluster through WQT needs of the daemon around it, handed to the
// constructors of its classes: the model's directory and host, the central object's values
// the reading fills in (quorum type, node count, the ids of the daemon's own classes, the
// default node equivalency, the start-up's last error), and the steps it hands on to the
// peer protocol, the peer group's provider, the host membership and the control class.
// The central object's implementation is TOLVAClusterHost (daemon/core).
#include <cstdint>

#include "daemon/peer/TOLVASubscriber.h"
#include "platform/base/CuError.h"

class Equivalency;
class ModelHost;
class Node;
class ObjectDirectory;

class ClusterHost {
 public:
  virtual ObjectDirectory &directory() = 0;
  virtual ModelHost &modelHost() = 0;

  // The central object's values the reading fills in and reads.
  virtual void setQuorumType(uint32_t type) = 0;
  virtual uint32_t getQuorumType() = 0;
  virtual void setNodeCnt(int count) = 0;
  virtual int32_t getTotalNodeCnt() = 0;
  virtual int32_t getQuorumCt() = 0;
  virtual int32_t getStartupQuorumCt() = 0;
  // Resource class id of a daemon class by list index.
  virtual void setTOLVAclass(int index, int classId) = 0;
  virtual uint16_t getTOLVAclass(int index) = 0;
  virtual void setDefaultEqu(Equivalency *equivalency) = 0;
  virtual Equivalency *getDefaultEqu() = 0;
  // Whether the cluster's active version is at least `code`.
  virtual bool codeEnabled(uint32_t code) = 0;
  // Replaces the start-up's last error with `error`, which it adopts.
  virtual void keepStartupError(cu_error_t *error) = 0;
  // The status text follows a change of the values it shows.
  virtual void postStatus() = 0;

  // The peer protocol: the join of the peer group, the quorum counts from the node count
  // and the quorum type, the domain's node count going up or down by one (the counts
  // follow), the domain's operational quorum state, and the worker order
  // VERIFY_CONFIG_COMPLETE.
  virtual void join() = 0;
  virtual void calculateQuorum() = 0;
  virtual void plusTotalNodeCnt() = 0;
  virtual void minusTotalNodeCnt() = 0;
  virtual void updateQuorumState(uint32_t state) = 0;
  virtual void verifyConfigComplete() = 0;
  // The peer group's provider and the host-membership subscriber learn a node's object.
  virtual void providerRegister(Node *node, uint32_t nodeNum) = 0;
  virtual nodeState_t nodeRegister(Node *node, uint32_t nodeNum) = 0;
  // The active version the control class's row holds in this node's registry; 0 when
  // there is none.
  virtual uint32_t readActiveVersion() = 0;
  // Stops the daemon (die); a test's host may return.
  virtual void die(int code, unsigned line, const char *file) = 0;

 protected:
  ~ClusterHost() = default;
};
