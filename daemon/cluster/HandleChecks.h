#pragma once
// Resource handles and the roles they may fill (RESOURCE, TGTMBR, SOURCE, EQUMBR): the
// class rules of each role, the model object a handle names, and the test that handles
// name existing resources, through the directory and WQT. Failures are raised as
// TOLVAError.
#include <cstdint>

#include "daemon/model/ModelTypes.h"
#include "platform/base/ResourceHandle.h"

class ClusterHost;
class MemberClassReader;
class ResBase;

class HandleChecks {
 public:
  HandleChecks(ClusterHost &host, MemberClassReader &classes) : its_Host(host), its_Classes(classes) {}

  bool isValidRHforKind(const zv_resource_handle_t *handle, ResKind kind, ResBase *&object, bool find);
  bool isValidClassforKind(uint16_t classId, ResKind kind);
  // Handles of a class the daemon does not know are asked of the platform; `relax` lets
  // unknown classes and resources pass. `gone` tells that one of them does not exist.
  void validateRsrcRH(const zv_resource_handle_t *rsrcHndl, uint32_t cnt, bool relax, bool &gone);
  // Whether `classId` is the recorded id of the daemon class at `index` (unrecorded: no).
  bool isClass(uint16_t classId, int index);

 private:

  ClusterHost &its_Host;
  MemberClassReader &its_Classes;
};
