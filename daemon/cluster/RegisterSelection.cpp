// The registration of the events of every resource a select string selects, for an owner.
#include <memory>
#include <vector>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/cluster/MemberClassReader.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/SlctCallbacks.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "platform/wqt/RMACRequests.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::regRsrcListBySlct";

// One event kind to register for the selection, with the expression that triggers it and how
// strictly an error in its first event is taken.
struct SelectionKind {
  RegEvent_t kind;
  const char *expression;
  bool callbackErrorRaised;  // a first delivery's error fails the call (else it is traced)
};

}  // namespace

// Registers up to four event kinds for the selected resources and gives the resulting records to
// owner, which must not be null. Either all kinds are recorded on the owner or none is, apart from
// errors in first events that are tolerated by kind.
void EventRegistrar::regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner,
                                       bool chkCtrl) {
  traceInfo(1, "TOLVA::regRsrcListBySlct() [347] %s %s", selectString ? selectString : "", className ? className : "");
  // A null class name takes the same way out as an unknown one: the invalid class name error.
  ClassInfo *info = className != nullptr ? its_Host.directory().findClassByName(className) : nullptr;
  if (info == nullptr)
    throwError(MSG_INVALID_CLASS_NAME, MSG_INVALID_CLASS_NAME, FUNCTION, __LINE__, __FILE__, nullptr,
               className != nullptr ? className : "");
  // Comes before the table is built, because the table depends on the move state and quorum
  // attributes of the class.
  its_Classes.getRsrcClsAttr(info->getClassId(), info, chkCtrl);
  // Operational state and configuration change are registered for each class, the other two when
  // the class has the attribute. A class with move state but no quorum state gives three entries
  // and so three batches.
  std::vector<SelectionKind> kinds = {{OPSTATE_EVENT, "OpState!=OpState@P", false},
                                      {CONFIGCHG_EVENT, "ConfigChanged", false}};
  if (info->getHasMoveState()) {
    traceInfo(1, "regRsrcListBySlct: MoveState Registration for Resource Class:%s", className);
    kinds.push_back({MOVESTATE_EVENT, "MoveState.State != MoveState.State@P", true});
  }
  if (info->getOpQuorumState()) kinds.push_back({RBOQ_EVENT, "OpQuorumState!=OpQuorumState@P", true});
  uint32_t count = 0;
  char **names = nullptr;
  info->getAttrName(count, names);

  // One batch per kind, one after the other; the records go to the owner once all took.
  std::vector<std::unique_ptr<RegistrationBatch>> batches;
  try {
    // Each kind is sent and awaited before the next one starts, so the waits add up: four kinds
    // can take up to four times the registration wait.
    for (const SelectionKind &kind : kinds) {
      batches.push_back(std::make_unique<RegistrationBatch>(FUNCTION, *this));
      RegistrationBatch &batch = *batches.back();
      std::shared_ptr<EventCallback> callback;
      // The verification count follows the operational state registration alone; the other kinds
      // pass null.
      VerificationCount *counted = kind.kind == OPSTATE_EVENT ? &its_Verification : nullptr;
      switch (kind.kind) {
        case OPSTATE_EVENT: callback = std::make_shared<SlctOpStateCbk>(owner, batch.bundle(), counted); break;
        case CONFIGCHG_EVENT: callback = std::make_shared<SlctConfigChgCbk>(owner, batch.bundle(), counted); break;
        case MOVESTATE_EVENT: callback = std::make_shared<SlctMoveStateCbk>(owner, batch.bundle(), counted); break;
        // Stands for RBOQ_EVENT, the one kind left in the table.
        default: callback = std::make_shared<SlctOpQuorumStateCbk>(owner, batch.bundle(), counted); break;
      }
      // The request gets a raw pointer to the callback, so it has to be built before the shared
      // pointer is moved into add(), where the batch keeps it alive.
      auto request = std::make_unique<RMACEventRegSelectRequestV1>(MC_REG_OPTS_IMMED_EVAL, className, selectString,
                                                                   names, count, kind.expression, nullptr,
                                                                   callback.get());
      RegistrationBatch::Registration &registration =
          batch.add(kind.kind, std::move(callback), std::move(request), counted, nullptr);
      batch.run();
      // For the first two kinds an error in the first event is traced and the registration stays.
      // A refused registration, checked next, fails the call for every kind.
      if (cu_error_t *error = registration.callback->getError()) {
        if (kind.callbackErrorRaised) throw TOLVAError(FUNCTION, __LINE__, __FILE__, copyOf(error), ombrelTrace());
        traceInfo(1, "TOLVA::regRsrcListBySlct() [350] %s", errorText(error));
      }
      if (ErrorPtr error = batch.responseError(registration))
        throw TOLVAError(FUNCTION, __LINE__, __FILE__, error.release(), ombrelTrace());
    }
  } catch (...) {
    // Only this call's registrations end; the owner keeps what it held before.
    traceInfo(1, "TOLVA::regRsrcListBySlct() [349]");
    // Includes the batches that already succeeded, since no record has reached the owner yet.
    for (auto &batch : batches) batch->cancel();
    throw;
  }
  // Each batch holds exactly one registration, hence index 0. Once handed over, it is no longer
  // ended by its batch.
  for (auto &batch : batches) {
    owner->setRegEvntID(batch->record(batch->at(0)));
    batch->handOver(batch->at(0));
  }
  traceInfo(1, "TOLVA::regRsrcListBySlct() [348]");
}
