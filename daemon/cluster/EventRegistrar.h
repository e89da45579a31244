#pragma once
// The event registrations that bring real resources into the model: of one managed
// resource by its handle (regRsrcEvnt), of the resources a select string selects for an
// owner (regRsrcListBySlct), and of a list of member handles (regRsrcListByRH). Each
// waits, bounded, for every answer and first delivery; a failure ends every registration
// the call made, releases the objects it made and hands none out. It also cancels the
// registrations that model objects give up (unregister), without waiting. Failures are
// raised as TOLVAError.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "daemon/cluster/Unregistrar.h"
#include "daemon/model/ModelTypes.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class ClassInfo;
class ClusterHost;
class HandleChecks;
class MemberClassReader;
class ModelRcp;
class ResBase;
class Resource;
class VerificationCount;

class EventRegistrar : public Unregistrar {
 public:
  EventRegistrar(ClusterHost &host, MemberClassReader &classes, HandleChecks &checks, VerificationCount &verification)
      : its_Host(host), its_Classes(classes), its_Checks(checks), its_Verification(verification) {}

  // The managed resource named by `rsrcHndl` becomes a Resource in LISTMGDRSRC (pRsrc)
  // with its registrations in force; `pClass` is required. `rsrcGone` comes from the
  // handle's validation. On a failure pRsrc is null.
  void regRsrcEvnt(const char *rgName, const zv_resource_handle_t *rh, const zv_resource_handle_t *rsrcHndl,
                   uint32_t mandatory, ResSelPolicy policy, ClassInfo *pClass, ModelRcp *pRcp, Resource *&pRsrc,
                   bool &rsrcGone);
  void regRsrcListBySlct(const char *selectString, const char *className, ResBase *owner, bool chkCtrl);
  // Appends to `result`: the existing objects in member order, then the new members.
  void regRsrcListByRH(const zv_array_t *members, std::list<void *> *&result, ResKind kind, bool relax,
                       bool chkCtrl);

  void unregister(EventRegistration registration) override;
  // Cancellations sent and not answered yet.
  int pendingCancellations() const { return its_PendingCancellations->load(); }

 private:
  ClusterHost &its_Host;
  MemberClassReader &its_Classes;
  HandleChecks &its_Checks;
  VerificationCount &its_Verification;
  std::shared_ptr<std::atomic<int>> its_PendingCancellations = std::make_shared<std::atomic<int>>(0);
};
