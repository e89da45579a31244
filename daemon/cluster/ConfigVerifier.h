#pragma once
// The verifications of a definition against the rules of the configuration and the
// objects of the model, before the definition is built: of a resource group, a managed
// resource, an equivalency and a managed relationship. Each runs in one of three modes,
// chosen by two flags:
//   define   (chg false, init false): the first failed rule ends it; its error is the result;
//   change   (chg true,  init false): as define; the object being changed is passed in and
//            arguments the change does not touch come as null, which skips their rules;
//   start-up (chg false, init true):  most rules record their error and it goes on, so that
//            the object can still be built, marked in error; the last error recorded is the
//            result (earlier ones are released); rules that always end do so here too.
// The result is an error object the caller owns, null when every rule passed. Members and
// targets the daemon does not have yet are made and registered through WQT (blocking,
// bounded): never call these on the WQT dispatch thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "daemon/model/Equivalency.h"
#include "daemon/model/ModelTypes.h"
#include "daemon/model/ResList.h"
#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class ClusterHost;
class EventRegistrar;
class HandleChecks;
class ManagedRelationship;
class MemberClassReader;
class RG;
class ResBase;
class Resource;

class ConfigVerifier {
 public:
  ConfigVerifier(ClusterHost &host, HandleChecks &checks, EventRegistrar &registrar, MemberClassReader &classes)
      : its_Host(host), its_Checks(checks), its_Registrar(registrar), its_Classes(classes) {}

  // `allowedNode` receives the equivalency or node the allowed-node handle names, or the
  // default node equivalency; `group` is the group being changed. The invalid handle, like
  // none or all zero, names the default node equivalency. Exceptions of called operations
  // pass to the caller.
  cu_error_t *verifyRGObj(const zv_resource_handle_t *allowedNodeHandle, const char *name, uint32_t memberLocation,
                          uint32_t priority, uint32_t nominalState, ResBase *&allowedNode, RG *group, bool chg,
                          bool init);
  // `group` in: the current group (change); out: the group `rgName` names. `object` in: the
  // resource being changed (change); out: the object the handle names, or the Resource made
  // and registered for a new real resource. `registrationFailed` is set when a registration
  // (or, outside start-up, a refused SelectFromPolicy or Mandatory) ends the verification,
  // so that the caller retries later; `rsrcGone` when the real resource no longer exists.
  // A handle of a group that does not exist raises 3174-119 (TOLVAError) outside start-up.
  cu_error_t *verifyRsrcObj(const zv_resource_handle_t *rsrcHandle, const char *rgName, uint32_t mandatory,
                            ResKind kind, RG *&group, ResSelPolicy policy, ResBase *&object, bool &registrationFailed,
                            bool &rsrcGone, bool chg, bool init);
  // The member objects are appended to `members`. Never raises.
  cu_error_t *verifyEquObj(const char *name, const char *memberClass, const zv_array_t *explicitMembers,
                           const char *selectString, EquSelPolicy policy, uint32_t minimum, ResList &members,
                           Equivalency *equivalency, bool chg, bool init);
  // The minimum (1 to 100) and, for an equivalency that selects its members, the policy ANY:
  // the rules every change of an equivalency is held to, even one that needs no verification.
  static cu_error_t *verifyEquLimits(EquSelPolicy policy, uint32_t minimum, bool selects);
  // The target objects are appended to `targets`, sorted by identity; `source` in: the
  // current source (change); out: the source Resource. The relationship being changed is
  // left out of the duplicate, conflict and circular checks. Never raises.
  cu_error_t *verifyRelObj(const zv_resource_handle_t *sourceHandle, const zv_array_t *targetHandles, uint32_t rel,
                           uint32_t cond, const char *name, ResList &targets, Resource *&source,
                           ManagedRelationship *relationship, bool chg, bool init);

 private:
  // Registers the new objects of `handles`, appended to `into`: how many were appended.
  size_t registerHandles(const std::vector<zv_resource_handle_t> &handles, ResList &into, ResKind kind, bool relax);

  ClusterHost &its_Host;
  HandleChecks &its_Checks;
  EventRegistrar &its_Registrar;
  MemberClassReader &its_Classes;
};
