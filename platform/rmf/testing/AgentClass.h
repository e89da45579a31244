#pragma once
// A small agent class for the framework's tests, "Rmf.Agent" (coordinated in the group of
// suffix "-Agent"), with the control point of a node of an in-process cluster and the
// request builders its tests share.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/testing/SampleRM.h"

namespace rmf_test {

enum AgentAttr : int32_t { aHandle = 0, aName = 1, aVariety = 2, aNodeIDs = 3, aType = 4, aDelay = 5 };

inline const RMPersAttrDefs kAgentResAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x3a, 2},
    {"NodeIDs", ZV_UINT64_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"ResourceType", ZV_UINT32, nullptr, nullptr, 0, 0x2b, 2},
    {"Delay", ZV_UINT32, nullptr, nullptr, 0, 0x0b, 2},
};
inline const RMPersAttrDefs kAgentClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x20, 2}};
inline const RMDynAttrDefs kAgentDynResAttrs[] = {{"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2}};
inline const uint8_t kAgentInvalid[] = {0x01};
inline const uint8_t kAgentRequired[] = {0x02};
inline const RMClassDef kAgentClassDef = {"Rmf.Agent", 0x3d, kAgentInvalid, kAgentRequired, nullptr, kAgentClassAttrs,
                                          1, kAgentResAttrs, 6, kSampleDynClassAttrs, 2, kAgentDynResAttrs, 1,
                                          nullptr, 0, nullptr, 0};
inline const RMVerUpdObject kAgentObjects[] = {{RM_VERUPD_CLASS, 1, &kAgentClassDef}};

// The node id of node number `n` in these clusters.
inline uint64_t agentNodeId(uint32_t n) { return 0xA000 + n; }

// The control point of node `number` of the cluster "rmfc"; `domainNodes` nodes 1..N make
// its peer domain (0: not known). The class control point is the factory's.
class AgentRmcp : public RMRmcpGbl {
 public:
  using Factory = std::function<RMRccp *(RMRmcpGbl *rmcp)>;
  AgentRmcp(uint32_t number, const std::string &file, uint32_t domainNodes, Factory factory)
      : RMRmcpGbl("Rmf.AgentRM", 1), factory_(std::move(factory)) {
    RMNodeInfo info;
    info.nodeNumber = number;
    info.nodeId = agentNodeId(number);
    info.clusterName = "rmfc";
    info.registryFile = file;
    for (uint32_t n = 1; n <= domainNodes; ++n) info.domainNodeIds.push_back(agentNodeId(n));
    setNodeInfo(info);
  }
  ~AgentRmcp() override { cleanup(); }
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, kAgentClassDef.pClassName) == 0) return factory_(this);
    return RMRmcpGbl::createRCCP(className, error);
  }

 private:
  Factory factory_;
};

inline RMRequest agentDefine(const char *name, uint64_t fixedNode) {
  RMRequest r = request(RMRequestKind::DefineResource, "Rmf.Agent");
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(aName, ZV_CHAR_PTR, v);
  if (fixedNode) r.values.addU64Array(aNodeIDs, {fixedNode});
  return r;
}

inline RMRequest agentSetDelay(const zv_resource_handle_t &h, uint32_t value) {
  RMRequest r = request(RMRequestKind::SetAttributeValues, "Rmf.Agent");
  r.handles = {h};
  zv_value_t delay{};
  delay.u32 = value;
  r.values.add(aDelay, ZV_UINT32, delay);
  return r;
}

inline RMRequest agentUndefine(const std::vector<zv_resource_handle_t> &handles, uint32_t options = 0) {
  RMRequest r = request(RMRequestKind::UndefineResources, "Rmf.Agent");
  r.handles = handles;
  r.options = options;
  return r;
}

}  // namespace rmf_test
