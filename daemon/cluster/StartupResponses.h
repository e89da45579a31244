#pragma once
// Responses of the start-up's blocking questions: the definitions of every resource class
// (QdefClsResp makes each class's ClassInfo and records the ids of the daemon's own
// classes), the number of nodes of the domain (NodeCntResp) and the answer of a define
// request (DefResp). They run on the asking thread, within its submitRequest.
#include "platform/wqt/RMACResponses.h"

class TOLVA;

class QdefClsResp : public RMACQdefResClassResponseV1 {
 public:
  explicit QdefClsResp(TOLVA *tolva) : pTOLVA(tolva) {}
  int processResponse() override;
  int processIndividualResponse(mc_qdef_rsrc_class_rsp_t *record) override;

 private:
  TOLVA *pTOLVA;
};

class NodeCntResp : public RMACEnumerateResourcesResponseV1 {
 public:
  explicit NodeCntResp(TOLVA *tolva) : pItsTOLVA(tolva) {}
  int processResponse() override;
  bool getErr() const { return err; }

 private:
  TOLVA *pItsTOLVA;
  bool err = false;
};

class DefResp : public RMACDefineResourceResponseV1 {
 public:
  int processIndividualResponse(mc_define_rsp_t *record) override;
};
