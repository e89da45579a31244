/*
 * A SampleRmcp creates the SampleRccp for its class name, and that object makes a SampleRcp for a
 * resource, with the variety read from the resource's values. All of them rest on the static
 * tables, which kSampleClassDef ties together and in which an attribute's position is its id. The
 * overrides add small, checkable behaviour and leave the rest to the base classes. Values that
 * tests read back, such as the last definer, are kept in atomics.
 */
#pragma once
// A small resource manager for the framework's tests and benchmarks: the class
// "Rmf.Sample" served from its definition by the framework's default bodies, with a
// resource action, online and offline, a define check of its own, and a node that is
// "master" for its defines (other nodes redirect defines there).
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/base/CErrorException.h"
#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRmcp.h"

namespace rmf_test {

using namespace dorv_rmf2v;
using dorv_rmf::RMActionDefs;
using dorv_rmf::RMClassDef;
using dorv_rmf::RMDynAttrDefs;
using dorv_rmf::RMPersAttrDefs;

// The values are positions in kSampleResAttrs and bit numbers in the two masks, so a new attribute
// must take the same place in all of them.
enum SampleAttr : int32_t { kHandle = 0, kName = 1, kVariety = 2, kSize = 3, kLabel = 4 };

inline const zv_value_t kSizeDefault = [] {
  zv_value_t v{};
  v.u32 = 7;
  return v;
}();

inline const RMPersAttrDefs kSampleClassAttrs[] = {
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, dorv_rmf::RM_ATTR_READ_ONLY, 2},
    {"Comment", ZV_CHAR_PTR, nullptr, nullptr, 0, 0, 2},
};
inline const RMPersAttrDefs kSampleResAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x32, 2},
    {"Size", ZV_UINT32, nullptr, &kSizeDefault, 1, 0x0b, 2},
    {"Label", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 4},  // variety 2 only
};
// kAgentClassDef in AgentClass.h points to this table too, with a count of 2, so a change here
// alters both classes.
inline const RMDynAttrDefs kSampleDynClassAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
};
inline const RMDynAttrDefs kSampleDynResAttrs[] = {
    {"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
};
inline const RMActionDefs kSampleResActions[] = {{"Echo", nullptr, nullptr, 0, 2}};
// Bit n stands for attribute id n: 0x05 has bits 0 and 2 set, which are kHandle and kVariety.
inline const uint8_t kSampleInvalid[] = {0x05};  // ResourceHandle, Variety
inline const uint8_t kSampleRequired[] = {0x02};  // Name

// The counts are written by hand after each table and must follow its length, for example 5 for
// kSampleResAttrs.
inline const RMClassDef kSampleClassDef = {
    "Rmf.Sample", 0x3d, kSampleInvalid, kSampleRequired, nullptr, kSampleClassAttrs, 2, kSampleResAttrs, 5,
    kSampleDynClassAttrs, 2, kSampleDynResAttrs, 1, nullptr, 0, kSampleResActions, 1};

inline constexpr int32_t kSizeTooLarge = 0x7001;

class SampleRcp : public RMRcp {
 public:
  using RMRcp::RMRcp;

  // Only action 0 is handled here: it sends its input back unchanged and then completes the
  // response. Other ids go to the base class.
  void invokeAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) override {
    if (actionId != 0) return RMRcp::invokeAction(response, actionId, input);
    response->actionResponse(input);
    response->responseComplete();
  }
  // The state is stored before report() so that the notification carries the new value, and both
  // come before the response, so a caller that sees the completion finds the state already
  // changed.
  void online(RMSimpleResponse *response, const zv_resource_handle_t *, uint32_t) override {
    opState_ = 1;
    report();
    response->simpleResponse(nullptr);
    response->responseComplete();
  }
  void offline(RMSimpleResponse *response, const zv_resource_handle_t *, uint32_t) override {
    opState_ = 2;
    report();
    response->simpleResponse(nullptr);
    response->responseComplete();
  }
  // Serves two purposes: with a response it answers a query, and with a null one it notifies the
  // framework of the current value. An id other than 0, or an attribute that is not monitored, is
  // skipped in both cases, so a query may get no value.
  void reportDynAttributeValues(const int32_t *ids, uint32_t count, RMAttributeValueResponse *response) override {
    for (uint32_t i = 0; i < count; ++i) {
      if (ids[i] != 0 || !testMonitoringFlag(0)) continue;
      rm_attribute_value_t v{};
      v.attribute_id = 0;
      v.data_type = ZV_UINT32;
      v.value.u32 = opState_.load();
      if (response) {
        response->attributeValueResponse(&v, 1);
      } else {
        notifyDynamicResourceAttrsModified(&v, 1);
      }
    }
  }
  // Adds the number of values, not of commits: one commit with two changed attributes raises the
  // counter by 2.
  void chgResourceCommitted(const rm_attribute_value_t *, uint32_t count) override { changes_ += count; }
  uint32_t changes() const { return changes_.load(); }

 private:
  void report() {
    int32_t id = 0;
    reportDynAttributeValues(&id, 1, nullptr);
  }
  // Starts at 2, the value offline() sets, so a new resource counts as offline until online()
  // runs.
  std::atomic<uint32_t> opState_{2};
  std::atomic<uint32_t> changes_{0};
};

// Defines go to the master node; a Size above 100 is refused by the class.
class SampleRccp : public RMRccp {
 public:
  SampleRccp(RMRmcp *rmcp, uint64_t masterNode) : RMRccp(&kSampleClassDef, rmcp), master_(masterNode) {
    // Called from this constructor because virtual calls made while the base is being constructed
    // would not reach this class's createRCP.
    createRCPs();
  }
  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values, uint32_t count) override {
    return new SampleRcp(handle, this, varietyOf(values, count));
  }
  // The Variety among a resource's values (1 when it has none).
  static uint32_t varietyOf(const rm_attribute_value_t *values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (values[i].attribute_id == kVariety) return values[i].value.u32;
    }
    return 1;
  }
  void defineResource(RMDefineResourceResponse *response, uint32_t options, const rm_attribute_value_t *values,
                      uint32_t count) override {
    RMClientIdentity who;
    // Recorded before the redirect check, so a define that is sent on to the master still leaves
    // its uid on this node.
    if (RMRequestContext::client(who)) lastDefiner_ = who.uid;
    // A master of 0 turns redirection off. With master 1, node 2 redirects to 1 and stops here,
    // while node 1 goes on to the base class.
    if (master_ != 0 && master_ != getRmcp()->getNodeId()) {
      response->redirectResponse(master_);
      return;
    }
    RMRccp::defineResource(response, options, values, count);
  }
  void validateDefineParms(const rm_attribute_value_t *values, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      // A Size of 100 passes and 101 throws. A define without a Size gets through, since only
      // values present are checked.
      if (values[i].attribute_id == kSize && values[i].value.u32 > 100) {
        cu_error_t *error = nullptr;
        cu_pkg_error_1(&error, kSizeTooLarge, nullptr, "rmf_test.cat", 1, 1, "Size %1$u is above 100.\n",
                       values[i].value.u32);
        throw dorv_base::CErrorException("validateDefineParms", error, __LINE__, __FILE__, nullptr);
      }
    }
  }
  void invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) override {
    // Throws a plain standard exception before the response is touched, so tests can see how a
    // failure that carries no cu_error_t is handled.
    if (actionId == 7) throw std::runtime_error("class action 7 fails");
    RMRccp::invokeClassAction(response, actionId, input);
  }
  uid_t lastDefiner() const { return lastDefiner_.load(); }

 private:
  uint64_t master_;
  std::atomic<uid_t> lastDefiner_{0};
};

class SampleRmcp : public RMRmcp {
 public:
  SampleRmcp(uint64_t nodeId, const std::string &registryFile, uint64_t masterNode = 0)
      : RMRmcp("Rmf.SampleRM", 1), master_(masterNode) {
    RMNodeInfo info;
    info.nodeId = nodeId;
    // The id also supplies the number and the name: id 3 gives number 3 and "node3". Ids should
    // fit in 32 bits, as the cast drops the rest.
    info.nodeNumber = static_cast<uint32_t>(nodeId);
    info.nodeName = "node" + std::to_string(nodeId);
    info.clusterName = "rmfcluster";
    info.registryFile = registryFile;
    setNodeInfo(info);
  }
  // Runs here, while the SampleRmcp part still exists; in the base destructor its overrides would
  // no longer be reached.
  ~SampleRmcp() override { cleanup(); }
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    // The null check must come first, because strcmp needs a valid string; a null or unknown name
    // goes to the base class.
    if (className && std::strcmp(className, kSampleClassDef.pClassName) == 0) return new SampleRccp(this, master_);
    return RMRmcp::createRCCP(className, error);
  }

 private:
  uint64_t master_;
};

// Request builders.
inline RMRequest request(RMRequestKind kind, const char *className = "Rmf.Sample") {
  RMRequest r;
  r.kind = kind;
  r.className = className;
  return r;
}
inline RMRequest defineRequest(const char *name, int32_t size = -1) {
  RMRequest r = request(RMRequestKind::DefineResource);
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(kName, ZV_CHAR_PTR, v);
  // A negative size leaves the attribute out of the request, whereas 0 is sent as an explicit
  // value.
  if (size >= 0) {
    zv_value_t s{};
    s.u32 = static_cast<uint32_t>(size);
    r.values.add(kSize, ZV_UINT32, s);
  }
  return r;
}
inline RMRequest resourceRequest(RMRequestKind kind, const zv_resource_handle_t &handle) {
  RMRequest r = request(kind);
  r.handles.push_back(handle);
  return r;
}

}  // namespace rmf_test
