#pragma once
// Responses of the questions about a member resource class (TOLVA::getRsrcClsAttr): its
// persistent class attributes, the definitions of the resource attributes the daemon
// needs, and whether its resources have "OpState" and "OpQuorumState". Each fills the
// class's ClassInfo and counts its own slot of the batch's wait bundle down, under the
// bundle's mutex; an answer to an abandoned bundle is dropped and changes nothing.
#include <cstdint>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACResponses.h"

class ClassInfo;

// The persistent resource attributes the daemon looks for in a member class, with their bits.
struct ReqAttr {
  const char *name;
  uint32_t bit;
};
extern const ReqAttr reqAttrList[];
extern const uint32_t reqAttrCnt;

// ClassInfo::setAttrName: the names of the bits set, in reqAttrList order.
void setAttrName(ClassInfo &info, uint32_t bits);

// What every answer of the member-class questions keeps: the class information it fills,
// the error it found and the bundle it counts down.
template <class Base>
class MemberClassAnswer : public Base {
 public:
  MemberClassAnswer(ClassInfo *info, ConditionBundlePtr bundle) : pClass(info), pCond(std::move(bundle)) {}
  // With the bundle's mutex held by the asker.
  cu_error_t *getError() const { return pError.get(); }

 protected:
  ClassInfo *pClass;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
};

class QryClsPAttrResp : public MemberClassAnswer<RMACQueryResourceClassResponseV1> {
 public:
  static constexpr int SLOT = 0;
  using MemberClassAnswer::MemberClassAnswer;
  int processResponse() override;
};

class QdefPAttrResp : public MemberClassAnswer<RMACQdefPAttrResponseV1> {
 public:
  static constexpr int SLOT = 1;
  using MemberClassAnswer::MemberClassAnswer;
  int processResponse() override;
};

// One dynamic attribute's definition: "OpState" (slot 2, state bit 1; missing is an
// error) or "OpQuorumState" (slot 3, state bit 2; missing is no error).
class QdefDAttrResp : public MemberClassAnswer<RMACQdefDAttrResponseV1> {
 public:
  static constexpr int SLOT = 2;
  // The ClassInfo state bit that records the question was answered.
  static constexpr uint32_t STATE_BIT = 1;
  QdefDAttrResp(ClassInfo *info, ConditionBundlePtr bundle) : QdefDAttrResp(info, std::move(bundle), false) {}
  int processResponse() override;

 protected:
  QdefDAttrResp(ClassInfo *info, ConditionBundlePtr bundle, bool quorum)
      : MemberClassAnswer(info, std::move(bundle)), quorum_(quorum) {}

 private:
  bool quorum_;
};

class QdefDAttrRBOQResp : public QdefDAttrResp {
 public:
  static constexpr int SLOT = 3;
  static constexpr uint32_t STATE_BIT = 2;
  QdefDAttrRBOQResp(ClassInfo *info, ConditionBundlePtr bundle) : QdefDAttrResp(info, std::move(bundle), true) {}
};
