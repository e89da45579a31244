#pragma once
// The central object as the reading of the cluster needs it: its directory and model host,
// its values, and the peer protocol, provider and host-membership subscriber it reaches
// (each step traced when they are missing).
#include "daemon/cluster/ClusterHost.h"

class TOLVA;

class TOLVAClusterHost : public ClusterHost {
 public:
  explicit TOLVAClusterHost(TOLVA &tolva) : tolva_(tolva) {}
  virtual ~TOLVAClusterHost() = default;

  ObjectDirectory &directory() override;
  ModelHost &modelHost() override;
  void setQuorumType(uint32_t type) override;
  uint32_t getQuorumType() override;
  void setNodeCnt(int count) override;
  int32_t getTotalNodeCnt() override;
  int32_t getQuorumCt() override;
  int32_t getStartupQuorumCt() override;
  void setTOLVAclass(int index, int classId) override;
  uint16_t getTOLVAclass(int index) override;
  void setDefaultEqu(Equivalency *equivalency) override;
  Equivalency *getDefaultEqu() override;
  bool codeEnabled(uint32_t code) override;
  void keepStartupError(cu_error_t *error) override;
  void postStatus() override;
  void join() override;
  void calculateQuorum() override;
  void plusTotalNodeCnt() override;
  void minusTotalNodeCnt() override;
  void updateQuorumState(uint32_t state) override;
  void verifyConfigComplete() override;
  void providerRegister(Node *node, uint32_t nodeNum) override;
  nodeState_t nodeRegister(Node *node, uint32_t nodeNum) override;
  uint32_t readActiveVersion() override;
  void die(int code, unsigned line, const char *file) override;

 protected:
  TOLVA &tolva() { return tolva_; }

 private:
  TOLVA &tolva_;
};
