#pragma once
// The daemon's resource manager control point for tests and benchmarks of the resource
// classes: a real registry file and node 1, the class given served (as VEK.ResourceGroup
// unless its Served names another class); and the answers a request collects.
#include <cstring>
#include <memory>
#include <string>

#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRmcp.h"

class ManagedRelationshipRccp;
class TOLVA;

namespace core_test {

// The class name a class under test is served as (a class's tests specialise it).
template <class Class>
struct Served {
  static constexpr const char *name = "VEK.ResourceGroup";
};

template <>
struct Served<ManagedRelationshipRccp> {
  static constexpr const char *name = "VEK.ManagedRelationship";
};

// The daemon's control point serving the class under test.
template <class Class>
class FrameRmcp : public dorv_rmf2v::RMRmcp {
 public:
  FrameRmcp(const std::string &file, TOLVA *tolva) : dorv_rmf2v::RMRmcp("VEK.Ombrel", 1), tolva_(tolva) {
    dorv_rmf2v::RMNodeInfo info;
    info.nodeId = 0x1001;
    info.nodeNumber = 1;
    info.registryFile = file;
    setNodeInfo(info);
  }
  ~FrameRmcp() override { cleanup(); }
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, Served<Class>::name) == 0) return new Class(this, tolva_);
    return dorv_rmf2v::RMRmcp::createRCCP(className, error);
  }

 private:
  TOLVA *tolva_;
};

// A request's answers as the framework collects them.
struct Answers {
  std::shared_ptr<dorv_rmf2v::RMReplyCollector> sink = std::make_shared<dorv_rmf2v::RMReplyCollector>();
  std::shared_ptr<const dorv_rmf2v::RMRequest> request = std::make_shared<dorv_rmf2v::RMRequest>();
};

}  // namespace core_test
