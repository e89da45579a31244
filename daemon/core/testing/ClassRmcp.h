#pragma once
// The daemon's resource manager control point for tests and benchmarks of the resource
// classes: a real registry file and node 1, VEK.ResourceGroup served by the class given;
// and the answers a request collects.
#include <cstring>
#include <memory>
#include <string>

#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRmcp.h"

class TOLVA;

namespace core_test {

// The daemon's control point serving VEK.ResourceGroup by the class under test.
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
    if (className && std::strcmp(className, "VEK.ResourceGroup") == 0) return new Class(this, tolva_);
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
