/*
 * Handles the answers to registration requests and to the quorum type query. Each processResponse
 * reads its record and applies it inside the bundle's answer(), so a waiter is released even when
 * the request was refused. The event response also remembers the refusal for its batch and cancels
 * a registration accepted after the batch gave up. The peer domain response just traces a refusal,
 * and the quorum response falls back to a default.
 */
#include "daemon/cluster/internal/RegistrationResponses.h"

#include <cstring>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/model/ResBase.h"
#include "daemon/peer/QuorumTypes.h"
#include "daemon/support/OmbrelTrace.h"

// With forCallback, a refusal also gives the answer that the callback's first event would have
// given.
EvntRgstrResp::EvntRgstrResp(VerificationCount *verification, ConditionBundlePtr bundle, bool forCallback)
    : its_Verification(verification), pCond(std::move(bundle)), forCallback_(forCallback) {
  traceInfo(2, "EvntRgstrResp::EvntRgstrResp() [519] %p", static_cast<void *>(this));
}

EvntRgstrResp::~EvntRgstrResp() { traceInfo(2, "EvntRgstrResp::~EvntRgstrResp() [520] %p", static_cast<void *>(this)); }

int EvntRgstrResp::processResponse() {
  mc_reg_rsp_t *record = getRegistration();
  traceInfo(2, "EvntRgstrResp::processResponse() [521] %p %p", static_cast<void *>(this), static_cast<void *>(record));
  // A missing record counts as a refusal, so the record can be used freely wherever refused is
  // false.
  const bool refused = record == nullptr || record->mc_error.mc_errnum != 0;
  // The work runs under the bundle's mutex. On an abandoned bundle it is not applied, and answer()
  // returns false.
  const bool applied = pCond->answer(0, [&] {
    answered_ = true;
    if (refused) {
      refused_ = true;
      const char *text = record != nullptr ? record->mc_error.mc_error_msg : nullptr;
      refusal_ = text != nullptr ? text : "no answer";
      if (pRsrc != nullptr) pRsrc->setValid(false, false);
      // A refused registration delivers no first event that could count the verification down, so
      // it is done here.
      if (its_Verification != nullptr) its_Verification->decVerifyCnt();
      traceInfo(1, "EvntRgstrResp::processResponse() [522] registration refused: %s", refusal_.c_str());
      // The mutex is already held, hence the locked variant. With one registration the count is 2:
      // a refusal uses up both answers here, while an acceptance leaves one for the first event.
      if (forCallback_) pCond->answerLocked(0);
      return;
    }
    id = record->mc_registration_id;
    traceInfo(2, "EvntRgstrResp::processResponse() [523] id %u bundle %p", id, static_cast<void *>(pCond.get()));
  });
  // Nobody will take the id of a registration accepted too late, so it is cancelled. A late
  // refusal has no id to cancel.
  if (!applied && !refused && lateCancel_) {
    traceInfo(1, "EvntRgstrResp::processResponse() late registration %u cancelled", record->mc_registration_id);
    lateCancel_(record->mc_registration_id);
  }
  return 0;
}

PeerDomainEvntRgstrResp::PeerDomainEvntRgstrResp(ConditionBundlePtr bundle) : pCond(std::move(bundle)) {}

// A refusal leaves id as it was and still counts as the answer, so the asker does not wait for the
// timeout.
int PeerDomainEvntRgstrResp::processResponse() {
  mc_reg_rsp_t *record = getRegistration();
  traceInfo(2, "PeerDomainEvntRgstrResp::processResponse() [529]");
  pCond->answer(0, [&] {
    if (record == nullptr || record->mc_error.mc_errnum != 0) {
      traceInfo(1, "PeerDomainEvntRgstrResp::processResponse() [530] registration refused: %s",
                record ? record->mc_error.mc_error_msg : "no answer");
      return;
    }
    id = record->mc_registration_id;
    traceInfo(2, "PeerDomainEvntRgstrResp::processResponse() [531] id %u", id);
  });
  traceInfo(2, "PeerDomainEvntRgstrResp::processResponse() [532]");
  return 0;
}

QuorumTypeEvntRgstrResp::QuorumTypeEvntRgstrResp(ClusterHost &host, ConditionBundlePtr bundle)
    : its_Host(host), pCond(std::move(bundle)) {}

// The host's quorum type is set inside the answer, before the asker can go on.
int QuorumTypeEvntRgstrResp::processResponse() {
  mc_class_query_rsp_1_t *record = getClassQuery();
  traceInfo(2, "QuorumTypeEvntRgstrResp::processResponse() [526]");
  pCond->answer(0, [&] {
    if (record == nullptr || record->mc_error.mc_errnum != 0) {
      traceInfo(1,
                "QuorumTypeEvntRgstrResp::processResponse() [527] %s: the configuration resource manager is not "
                "running or does not support the quorum type; the quorum type defaults to NORMAL_MODE",
                record ? record->mc_error.mc_error_msg : "no answer");
      // Without an answer the host gets a definite type instead of keeping an earlier one.
      its_Host.setQuorumType(NORMAL_MODE);
      return;
    }
    // The loop does not stop at a match, so the last QuorumType would win if it came twice. An
    // answer without the attribute leaves the host's type unchanged.
    for (uint32_t i = 0; i < record->mc_attr_count; ++i) {
      const mc_attribute_t &attr = record->mc_attrs[i];
      if (attr.mc_at_name == nullptr || std::strcmp(attr.mc_at_name, "QuorumType") != 0) continue;
      const uint32_t type = attr.mc_at_value.u32;
      traceInfo(1, "        quorumType = %s (%u)", getQuorumTypeStr(type).c_str(), type);
      its_Host.setQuorumType(type);
    }
  });
  traceInfo(2, "QuorumTypeEvntRgstrResp::processResponse() [528]");
  return 0;
}
