#include "daemon/core/internal/ResourceClassRccp.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "daemon/cluster/PeerClassAction.h"
#include "daemon/core/TOLVA.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RMTree.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRmcp.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr int ERROR_REPLACE_MODE = 0x1e;
constexpr int ERROR_INVALID_VALUE = 0x1000f, MSG_INVALID_VALUE = 166;  // 3174-315
constexpr uint32_t PROP_NOT_SETTABLE = 0x20;
constexpr int32_t ACTION_CREATE_PEER_RCP = 0;
constexpr const char *CREATE_PEER_RCP = "CreatePeerRcp";
constexpr int MSG_ACTION_INPUT_INVALID = 103;  // 3174-301
constexpr int ERROR_SUBSCRIPTION_GATE = 0x44;
constexpr uint32_t CODE_1_2_0_4 = 0x1020004;

struct Refusal {
  cmd_allowed_t allowed;
  int errorId;
  int message;
};
const Refusal kRefusals[] = {
    {CMD_TOO_EARLY, MSG_NOT_INITIALIZED, MSG_NOT_INITIALIZED},
    {CMD_NOT_INQUORUM, MSG_NOT_IN_QUORUM, MSG_NOT_IN_QUORUM},
    {CMD_REPLICATE_ERR, MSG_REPLICATION_FAILED, MSG_REPLICATION_FAILED},
    {CMD_CONFIG_INPROCESS, MSG_REPLACE_IN_PROCESS, MSG_REPLACE_IN_PROCESS},
    {CMD_MIGRATION_INPROCESS, 0x19, MSG_MIGRATION_IN_PROCESS},
    {CMD_NEWCONFIG_INIT_INPROCESS, 0x1f, MSG_NEWCONFIG_IN_PROCESS},
};

cu_error_t *replaceModeError() {
  return pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, "ResourceClassRccp::mayRunHere", __LINE__, __FILE__, nullptr);
}

}  // namespace

cu_error_t *invalidSubscriptions(const zv_array_t *subscriptions) {
  char *publishers = nullptr;
  const bool valid = TOLVA::validateSubscribers(subscriptions, &publishers);
  cu_error_t *error = valid ? nullptr
                            : pkgError(ERROR_INVALID_VALUE, MSG_INVALID_VALUE, "ResourceClassRccp::defineResource",
                                       __LINE__, __FILE__, nullptr, "Subscription",
                                       publishers != nullptr ? publishers : "");
  std::free(publishers);
  return error;
}

cu_error_t *commandRefusal(cmd_allowed_t allowed) {
  for (const Refusal &row : kRefusals)
    if (row.allowed == allowed)
      return pkgError(row.errorId, row.message, "ResourceClassRccp::commandRefusal", __LINE__, __FILE__, nullptr);
  return pkgError(MSG_NOT_INITIALIZED, MSG_NOT_INITIALIZED, "ResourceClassRccp::commandRefusal", __LINE__, __FILE__,
                  nullptr);
}

void refuseWhole(dorv_rmf2v::RMDefineResourceResponse *response, cu_error_t *error) {
  const zv_resource_handle_t none{};
  response->defineResourceResponse(&none, error);
  response->responseComplete();
  cu_rel_error_1(error);
}

void refuseWhole(dorv_rmf2v::RMUndefineResourcesResponse *response, cu_error_t *error) {
  const zv_resource_handle_t none{};
  response->undefineResourcesResponse(&none, error);
  response->responseComplete();
  cu_rel_error_1(error);
}

ResourceClassRccp::ResourceClassRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcp *rmcp,
                                     uint32_t classNumber, MapEntity mapEntity, TOLVA *tolva)
    : RMRccp(classDef, rmcp), its_ClassNumber(classNumber), its_MapEntity(mapEntity), pItsTOLVA(tolva) {}

TOLVA *ResourceClassRccp::getTOLVA() const { return pItsTOLVA != nullptr ? pItsTOLVA : gpTOLVA; }

cmd_allowed_t ResourceClassRccp::commandState(bool reduced) const {
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr) return CMD_TOO_EARLY;
  return reduced ? tolva->cmdAllowed2() : tolva->cmdAllowed();
}

cu_error_t *ResourceClassRccp::replaceModeRefusal() {
  ReplaceConfig *replace = gpReplaceConfig;
  if (replace == nullptr || !replace->isInReplaceConfigMode()) return nullptr;
  const bool master = getTOLVA() != nullptr && getTOLVA()->isMaster();
  if (!master) return replace->getReplaceClient() != 0 ? nullptr : replaceModeError();
  if (replace->getReplaceLead() != 0) return nullptr;
  // A master that is not the lead leaves a replacement it can take no part in.
  if (replace->getReplaceClient() != 0) replace->cleanupRepCfgPeer();
  replace->clearReplaceConfigMode();
  if (PeerProtocol *protocol = getTOLVA()->getProtocol()) protocol->sendState(0);
  return replaceModeError();
}

bool ResourceClassRccp::mayRunHere(dorv_rmf2v::RMResponse *response, cmd_allowed_t allowed, bool replaceGuard,
                                   cu_error_t **refusal) {
  *refusal = nullptr;
  if (replaceGuard) {
    *refusal = replaceModeRefusal();
    if (*refusal != nullptr) return false;
  }
  // The lead holds the one open update until the replacement ends: a command of its own
  // would wait for the whole replacement and then change rows the end may have deleted.
  // It records definitions instead (defineInReplacement); the replace client sends what it
  // is asked to the lead (the command check below redirects).
  if (gpReplaceConfig != nullptr && gpReplaceConfig->isInReplaceConfigMode() && getTOLVA() != nullptr &&
      getTOLVA()->isMaster()) {
    *refusal = replaceModeError();
    return false;
  }
  if (allowed == CMD_OK && getTOLVA() != nullptr && !getTOLVA()->isMaster()) {
    response->redirectResponse(getTOLVA()->getMasterID());
    return false;
  }
  if (allowed != CMD_OK) {
    *refusal = commandRefusal(allowed);
    return false;
  }
  return true;
}

RMAttrList ResourceClassRccp::withDefaults(const rm_attribute_value_t *values, uint32_t count) const {
  const dorv_rmf::RMClassDef &def = *getClassDef();
  RMAttrList out;
  for (uint32_t id = 0; id < def.persResAttrCount; ++id) {
    const rm_attribute_value_t *given = nullptr;
    for (uint32_t i = 0; i < count; ++i)
      if (values[i].attribute_id == static_cast<int32_t>(id)) given = &values[i];
    const dorv_rmf::RMPersAttrDefs &attr = def.pPersResAttrs[id];
    if (given != nullptr)
      out.add(static_cast<int32_t>(id), given->data_type, given->value);
    else if (attr.pDefaultValue != nullptr && attr.numDefaults == 1)
      out.add(static_cast<int32_t>(id), attr.dataType, *attr.pDefaultValue);
  }
  return out;
}

void ResourceClassRccp::reportClassEvent(const char *name) {
  const dorv_rmf::RMClassDef &def = *getClassDef();
  for (uint32_t id = 0; id < def.dynClassAttrCount; ++id) {
    if (std::strcmp(def.pDynClassAttrs[id].pName, name) != 0) continue;
    const auto attributeId = static_cast<int32_t>(id);
    reportDynAttributeValues(&attributeId, 1, nullptr);
  }
}

cu_error_t *ResourceClassRccp::checkSubscription(const zv_array_t *subscriptions, int gateMessage) {
  if (!getTOLVA()->codeEnabled(CODE_1_2_0_4))
    return pkgError(ERROR_SUBSCRIPTION_GATE, gateMessage, __func__, __LINE__, __FILE__, nullptr);
  return invalidSubscriptions(subscriptions);
}

bool ResourceClassRccp::dataInRegistry() {
  dorv_rmf::RMTable *table = getResourceTable();
  return table != nullptr && table->getRowCount() > 0;
}

void ResourceClassRccp::eachStoredRow(int32_t columns, const std::function<void(const RMAttrList &)> &visit) {
  dorv_rmf::RMTable *table = getResourceTable();
  if (table == nullptr) return;
  const dorv_rmf::RMClassDef &def = *getClassDef();
  std::vector<const char *> names;
  for (int32_t id = 0; id < columns; ++id) names.push_back(def.pPersResAttrs[id].pName);
  dorv_rmf::RMTable *rows = table->select(names.data(), static_cast<uint32_t>(names.size()), nullptr);
  try {
    const uint32_t count = rows->getRowCount();
    for (uint32_t index = 0; index < count; ++index) {
      RMAttrList row;
      for (int32_t id = 0; id < columns; ++id) {
        rm_attribute_value_t slot{};
        slot.attribute_id = id;
        row.adopt(slot);
      }
      rows->getFieldsByIndex(index, row.data(), row.count());
      visit(row);
    }
  } catch (...) {
    getRmcp()->getTree()->closeTable(rows);
    throw;
  }
  getRmcp()->getTree()->closeTable(rows);
}

void ResourceClassRccp::refreshConfig(dorv_rmf2v::RMSimpleResponse *response) {
  response->simpleResponse(nullptr);
  response->responseComplete();
}

void ResourceClassRccp::coordinatorElected(dorv_rmf2v::RMSimpleResponse *response) { refreshConfig(response); }

void ResourceClassRccp::setClassAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response,
                                                const rm_attribute_value_t *values, uint32_t count) {
  const dorv_rmf::RMClassDef &def = *getClassDef();
  std::vector<bool> seen(def.persClassAttrCount, false);
  RMAttrList accepted;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = values[i].attribute_id;
    cu_error_t *error = nullptr;
    if (id < 0 || static_cast<uint32_t>(id) >= def.persClassAttrCount) {
      error = pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
    } else if (seen[id]) {
      error = pkgError(0x18004, MSG_ATTR_REPEATED, __func__, __LINE__, __FILE__, nullptr,
                       def.pPersClassAttrs[id].pName);
    } else if ((def.pPersClassAttrs[id].properties & PROP_NOT_SETTABLE) != 0) {
      error = pkgCommonError(dorv_rmf2v::RM_ERR_NOT_SETTABLE, __func__, __LINE__, __FILE__, nullptr);
    } else if (values[i].data_type != def.pPersClassAttrs[id].dataType) {
      error = pkgCommonError(dorv_rmf2v::RM_ERR_WRONG_TYPE, __func__, __LINE__, __FILE__, nullptr);
    }
    if (id >= 0 && static_cast<uint32_t>(id) < def.persClassAttrCount) seen[id] = true;
    if (error != nullptr) {
      response->attributeIdResponse(id, error);
      cu_rel_error_1(error);
      continue;
    }
    accepted.add(id, values[i].data_type, values[i].value);
  }
  if (!accepted.empty() && getClassTable() != nullptr)
    getClassTable()->setFieldsByIndex(0, accepted.data(), accepted.count());
  response->responseComplete();
  if (!accepted.empty()) notifyPersistentClassAttrsModified(accepted.data(), accepted.count());
}

void ResourceClassRccp::invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                          const zv_structured_data_t *input) {
  const dorv_rmf::RMClassDef &def = *getClassDef();
  if (actionId == ACTION_CREATE_PEER_RCP && def.classActionCount > 0 &&
      std::strcmp(def.pClassActions[ACTION_CREATE_PEER_RCP].pName, CREATE_PEER_RCP) == 0) {
    // The lead's own request for the replace client's control point goes on to the client.
    const uint64_t client = gpReplaceConfig != nullptr ? gpReplaceConfig->getQelCfgClient() : 0;
    if (client != 0 && leadsReplacement() && getRmcp() != nullptr && askedByDaemonOf(getRmcp()->getNodeId())) {
      response->redirectResponse(client);
      return;
    }
    return createPeerRcp(response, input);
  }
  cu_error_t *error = pkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION, __func__, __LINE__, __FILE__, nullptr);
  response->actionErrorResponse(error);
  response->responseComplete();
  cu_rel_error_1(error);
}

bool ResourceClassRccp::peerRcpAllowed(const zv_resource_handle_t &handle) {
  // Only the master's daemon asks, through dorvd: the identity is its connection's.
  TOLVA *tolva = getTOLVA();
  if (tolva == nullptr || tolva->isMaster() || !askedByDaemonOf(tolva->getMasterID())) return false;
  ReplaceConfig *replace = gpReplaceConfig;
  if (replace == nullptr || !replace->isInReplaceConfigMode() || replace->getReplaceClient() == 0) return false;
  return handle.class_id == getClassId() && findRcpByHandle(&handle) == nullptr;
}

void ResourceClassRccp::createPeerRcp(dorv_rmf2v::RMActionResponse *response, const zv_structured_data_t *input) {
  const zv_resource_handle_t *handle =
      input != nullptr && input->element_count == 1 && input->elements[0].data_type == ZV_RSRC_HANDLE_PTR
          ? input->elements[0].value.handle
          : nullptr;
  if (handle == nullptr || !peerRcpAllowed(*handle)) {
    cu_error_t *error = pkgError(dorv_rmf2v::RM_ERR_BAD_ACTION_INPUT, MSG_ACTION_INPUT_INVALID, __func__, __LINE__,
                                 __FILE__, nullptr, CREATE_PEER_RCP);
    response->actionErrorResponse(error);
    response->responseComplete();
    cu_rel_error_1(error);
    return;
  }
  makePeerRcp(*handle);
  dorv_rmf2v::RMSdPtr output(dorv_rmf2v::RMMakeSdImm(1, {dorv_rmf2v::RMImmU32(1)}));
  response->actionResponse(output.get());
  response->responseComplete();
}

void ResourceClassRccp::makePeerRcp(const zv_resource_handle_t &handle) {
  dorv_rmf2v::RMRcp *rcp = newRcp(&handle, nullptr, 1);
  if (rcp == nullptr) throw std::bad_alloc();
  addRcp(rcp);
  if (gpReplaceConfig != nullptr) gpReplaceConfig->records().savePeerRcp(its_MapEntity, handle);
}
