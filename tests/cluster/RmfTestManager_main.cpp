// A resource manager for the cluster scenarios: the framework's sample class "Rmf.Sample"
// served through dorvd from the node's registry, its defines redirected to the node named
// by --master, refused where the node's side of the domain has no quorum (group services
// over dorvd), and class actions for versioned updates and for a manager stuck in a
// request:
//
//   BUILD_UPDATE  input (text name): a new row of that name collected into a change
//                 buffer; output (binary buffer)
//   APPLY_UPDATE  input (binary buffer): applied and committed; output (u64 committed
//                 version)
//   VERSION       output (u64 committed version)
//   HOLD          never answers; a note "holds a request" in dorvd's log tells it got it
//   CLIENT        output (u32 uid, u32 gid, u64 node id, text program) of the client the
//                 framework names
//
// Every online notes the supporting resources it received in dorvd's log: "online
// supporting <handle>, <handle>" (handles as dorvctl writes them) or "online supporting none".
// With --announce-when it tells dorvd that it serves its class only once the file exists.
//
//   rmf_test_manager [--master <node>] [--announce-when <file>]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubgs/HubGsTransport.h"
#include "platform/hubclient/Wire.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMDaemon.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMHubRequestSource.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/testing/SampleClass.h"
#include "tests/cluster/RmfTestActions.h"

namespace {

using namespace dorv_rmf2v;
using namespace rmf_cluster_test;

const RMVerUpdObject kUpdateObjects[] = {{RM_VERUPD_CLASS, 1, &rmf_test::kSampleClassDef}};

RMSdPtr versionOutput(uint64_t version) { return RMSdPtr(RMMakeSdImm(1, {RMImmU64(version)})); }

// A sample resource whose online notes its supporting resources.
class TestManagerRcp : public rmf_test::SampleRcp {
 public:
  TestManagerRcp(const zv_resource_handle_t *handle, RMRccp *rccp, uint32_t variety, dorv_hub::HubClient &hub)
      : SampleRcp(handle, rccp, variety), hub_(hub) {}
  void online(RMSimpleResponse *response, const zv_resource_handle_t *handles, uint32_t count) override {
    std::string text = "online supporting";
    for (uint32_t i = 0; i < count; ++i) {
      char one[96];
      const zv_resource_handle_t &h = handles[i];
      std::snprintf(one, sizeof one, "%s0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", i ? ", " : " ", h.header, h.class_id, h.id[0],
                    h.id[1], h.id[2], h.id[3]);
      text += one;
    }
    if (count == 0) text += " none";
    hub_.notify(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_NOTE, dorv_hub::WireWriter().str(text).take());
    SampleRcp::online(response, handles, count);
  }

 private:
  dorv_hub::HubClient &hub_;
};

class TestManagerRccp : public rmf_test::SampleRccp {
 public:
  TestManagerRccp(RMRmcp *rmcp, uint64_t master, dorv_hub::HubClient &hub)
      : SampleRccp(rmcp, master), hub_(hub), updater_(kUpdateObjects, 1, rmcp, rmcp->getClusterName().c_str()) {}

  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values, uint32_t count) override {
    return new TestManagerRcp(handle, this, varietyOf(values, count), hub_);
  }

  void invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) override {
    switch (actionId) {
      case BUILD_UPDATE:
        return answer(response, buildUpdate(textOf(input)).get());
      case APPLY_UPDATE:
        updater_.applyUpdates(bytesOf(input));
        return answer(response, versionOutput(updater_.commitUpdates()).get());
      case VERSION:
        return answer(response, versionOutput(updater_.getCommittedVersion()).get());
      case HOLD:
        return hold();
      case CLIENT:
        return answer(response, clientOutput().get());
      default:
        return SampleRccp::invokeClassAction(response, actionId, input);
    }
  }

 private:
  static void answer(RMActionResponse *response, const zv_structured_data_t *output) {
    response->actionResponse(output);
    response->responseComplete();
  }
  static const zv_sd_element_t &element(const zv_structured_data_t *input, zv_data_type_t type) {
    if (!input || input->element_count != 1 || input->elements[0].data_type != type)
      throw std::invalid_argument("the action takes one element of another type");
    return input->elements[0];
  }
  static const char *textOf(const zv_structured_data_t *input) { return element(input, ZV_CHAR_PTR).value.text; }
  static std::string_view bytesOf(const zv_structured_data_t *input) {
    const zv_binary_t *b = element(input, ZV_BINARY_PTR).value.binary;
    return {reinterpret_cast<const char *>(b->data), b->length};
  }

  RMSdPtr buildUpdate(const char *name) {
    zv_resource_handle_t handle;
    makeResourceHandles(getRmcp()->getNodeNumber(), 0, 1, &handle);
    rm_attribute_value_t value{};
    value.attribute_id = rmf_test::kName;
    value.data_type = ZV_CHAR_PTR;
    value.value.text = const_cast<char *>(name);
    updater_.addResource(1, &handle, &value, 1);
    std::string buffer = updater_.getUpdates();
    updater_.clearUpdates();
    std::vector<unsigned char> binary(offsetof(zv_binary_t, data) + buffer.size());
    auto *b = reinterpret_cast<zv_binary_t *>(binary.data());
    b->length = static_cast<uint32_t>(buffer.size());
    std::memcpy(b->data, buffer.data(), buffer.size());
    zv_value_t v{};
    v.binary = b;
    return RMSdPtr(RMMakeSdImm(1, {RMSdImm{ZV_BINARY_PTR, v}}));
  }

  static RMSdPtr clientOutput() {
    RMClientIdentity who;
    if (!RMRequestContext::client(who)) throw std::logic_error("a request without its client");
    return RMSdPtr(RMMakeSdImm(
        4, {RMImmU32(who.uid), RMImmU32(who.gid), RMImmU64(who.nodeId), RMImmText(who.program.c_str())}));
  }

  // Keeps the command thread until the process is killed.
  void hold() {
    hub_.notify(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_NOTE, dorv_hub::WireWriter().str(HOLD_NOTE).take());
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait(lock, [] { return false; });
  }

  dorv_hub::HubClient &hub_;
  RMVerUpd updater_;
};

class TestManagerRmcp : public RMRmcpGbl {
 public:
  TestManagerRmcp() : RMRmcpGbl("Rmf.TestRM", 1) {}
  ~TestManagerRmcp() override { cleanup(); }
  void prepare(uint64_t master, dorv_hub::HubClient &hub) {
    master_ = master;
    hub_ = &hub;
  }
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (hub_ && className && std::strcmp(className, rmf_test::kSampleClassDef.pClassName) == 0)
      return new TestManagerRccp(this, master_, *hub_);
    return RMRmcpGbl::createRCCP(className, error);
  }

 private:
  uint64_t master_ = 0;
  dorv_hub::HubClient *hub_ = nullptr;
};

uint64_t nodeIdOf(dorv_hub::HubClient &hub, const std::string &name) {
  dorv_hub::Reply reply = hub.request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_LIST_NODES, "");
  dorv_hub::WireReader r(reply.body);
  for (uint32_t n = r.u32(); n > 0; --n) {
    std::string node = r.str();
    r.u16();
    uint64_t id = r.u64();
    r.u8();
    r.u8();
    r.u16();
    r.u8();
    r.u32();
    r.u8();
    if (node == name) return id;
  }
  throw std::runtime_error("no node " + name);
}

class TestManagerDaemon : public RMDaemon {
 public:
  TestManagerDaemon(TestManagerRmcp &rmcp, std::string master, std::string gate)
      : RMDaemon("rmf_test_manager", 0, 0, nullptr, nullptr),
        rmcp_(rmcp),
        master_(std::move(master)),
        gate_(std::move(gate)) {}

  // Creates the class from the node's registry, starts the command threads, then tells
  // dorvd the class is served here.
  void mainInitThread(void *) override {
    auto *source = dynamic_cast<RMHubRequestSource *>(&requestSource());
    if (!source) {
      std::cerr << "rmf_test_manager: not started by dorvd\n";
      exitNoRestart(255);
      return;
    }
    dorv_hub::HubClient &hub = source->hub();
    try {
      rmcp_.prepare(master_.empty() ? 0 : nodeIdOf(hub, master_), hub);
      if (rmcp_.connectSubsystems(this, 1) != 0) throw std::runtime_error("group services cannot be reached");
      if (!rmcp_.getRccp(rmf_test::kSampleClassDef.pClassName)) throw std::runtime_error("class not created");
      rmcp_.start();
      while (!gate_.empty() && !isExiting() && ::access(gate_.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      source->announce({rmf_test::kSampleClassDef.pClassName});
    } catch (const std::exception &e) {
      std::cerr << "rmf_test_manager: " << e.what() << "\n";
      exitLoop(1);
    }
  }

 private:
  TestManagerRmcp &rmcp_;
  std::string master_;
  std::string gate_;  // the file whose existence lets the manager announce its class
};

}  // namespace

int main(int argc, char **argv) {
  std::string master, gate;
  for (int at = 1; at < argc; at += 2) {
    if (at + 1 < argc && std::strcmp(argv[at], "--master") == 0) {
      master = argv[at + 1];
    } else if (at + 1 < argc && std::strcmp(argv[at], "--announce-when") == 0) {
      gate = argv[at + 1];
    } else {
      std::cerr << "usage: rmf_test_manager [--master <node>] [--announce-when <file>]\n";
      return 2;
    }
  }
  dorv_hub::installHubGsTransport();
  TestManagerRmcp rmcp;
  TestManagerDaemon daemon(rmcp, master, gate);
  daemon.startInitThread(&rmcp);
  int status = daemon.handleSRC(0);
  daemon.joinInitThread();
  rmcp.cleanup();
  return status;
}
