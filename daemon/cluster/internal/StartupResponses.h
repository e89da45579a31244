#pragma once
// Responses of the start-up's blocking questions: the definitions of every resource class
// (QdefClsResp makes each class's ClassInfo and records the ids of the daemon's own
// classes), the number of nodes of the domain (NodeCntResp) and the answer of a define
// request (DefResp). They run on the asking thread, within its submitRequest.
#include "platform/wqt/RMACResponses.h"

class ClusterHost;

class QdefClsResp : public RMACQdefResClassResponseV1 {
 public:
  explicit QdefClsResp(ClusterHost &host) : its_Host(host) {}
  int processResponse() override;
  int processIndividualResponse(mc_qdef_rsrc_class_rsp_t *record) override;

 private:
  ClusterHost &its_Host;
};

class NodeCntResp : public RMACEnumerateResourcesResponseV1 {
 public:
  explicit NodeCntResp(ClusterHost &host) : its_Host(host) {}
  int processResponse() override;
  bool getErr() const { return err; }

 private:
  ClusterHost &its_Host;
  bool err = false;
};

class DefResp : public RMACDefineResourceResponseV1 {
 public:
  int processIndividualResponse(mc_define_rsp_t *record) override;
};
