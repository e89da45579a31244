#pragma once
// What the update controller needs of the daemon around it.
#include <cstdint>
#include <memory>
#include <string>

class Message;
class WorkBlock;

class UpdCtlHost {
 public:
  virtual bool isMaster() = 0;
  // May a cluster-wide registry update start (`wqt`: one of observations).
  virtual bool updAllowed(bool wqt) = 0;
  // Replication has failed on this node: command updates are refused from now on.
  virtual bool replicationError() = 0;
  virtual uint32_t myNodeNum() = 0;
  // Proposes an N-phase message protocol carrying the message.
  virtual void sendMsg(std::unique_ptr<Message> message) = 0;
  // Announces a new committed configuration version with a state protocol.
  virtual void sendState(uint64_t cvn) = 0;
  // True when this node is the only provider of the group and no join is in progress;
  // joins are then held off until allowJoin.
  virtual bool holdJoinsIfAlone() = 0;
  virtual void allowJoin() = 0;
  // Queues a work block on the worker.
  virtual void schedule(WorkBlock *work) = 0;
  // The calling thread is the worker thread.
  virtual bool onWorkerThread() = 0;
  // The old-configuration path and the cluster name it was made from.
  virtual std::string oldConfigPath() = 0;
  virtual std::string clusterName() = 0;
  virtual void trace(const std::string &text) = 0;

 protected:
  ~UpdCtlHost() = default;
};
