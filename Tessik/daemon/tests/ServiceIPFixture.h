#pragma once
// Service-IP resource managers on an in-process cluster, in a network namespace of the
// test program's own (enter it at file scope) with two interfaces in different subnets:
// "a0" 10.30.0.1/24 and "a1" 10.40.0.1/16, each a veth pair with its peer "b0", "b1". The
// platform session knows "VEK.NetworkInterface" resources the test adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tessik/daemon/tests/TessikFixture.h"
#include "Tessik/serviceip/NetIfList.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"
#include "Tessik/serviceip/ServiceIPRccp.h"
#include "Tessik/serviceip/ServiceIPRcp.h"
#include "Tessik/serviceip/testing/TestInterfaces.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace tessik_test {

class ServiceIPTest : public TessikTest {
 protected:
  explicit ServiceIPTest(const dorv_net_test::PrivateNetwork &network)
      : TessikTest(ServiceIPClassObjects, SERVICE_IP_CLASS_NAME, "-IP"), network_(network) {
    fillSupportingClassesDefault();
    dorv_wqt::FakeClass interfaces;
    interfaces.schema = {NETWORK_INTERFACE_CLASS_NAME, {{"Name", ZV_CHAR_PTR, {}, -1, false}}};
    interfaces.id = RMRccp::classIdOf(NETWORK_INTERFACE_CLASS_NAME);
    server_.addClass(interfaces);
    platform_ = std::make_unique<RMACSessionV1>(server_.connect());
    platform_->startDispatchThread();
    session_ = platform_.get();
  }
  // The managers end before the platform session they use.
  ~ServiceIPTest() override {
    for (auto &node : nodes_) stopNode(node);
  }
  void SetUp() override {
    if (!network_.entered) GTEST_SKIP() << network_.why;
    interfaces_.emplace();
    interfaces_->addPair("a0", "b0", "10.30.0.1/24");
    interfaces_->addPair("a1", "b1", "10.40.0.1/16");
  }
  void TearDown() override { interfaces_.reset(); }

  ServiceIPRccp *rccp(size_t i) {
    return static_cast<ServiceIPRccp *>(nodes_[i].rmcp->findRccp(SERVICE_IP_CLASS_NAME));
  }
  ServiceIPRcp *rcp(size_t i, const zv_resource_handle_t &h) {
    return static_cast<ServiceIPRcp *>(rccp(i)->findRcpByHandle(&h));
  }

  static RMRequest ipRequest(RMRequestKind kind) {
    RMRequest r;
    r.kind = kind;
    r.className = SERVICE_IP_CLASS_NAME;
    return r;
  }
  // A define of a service IP fixed to node `node` (1, 2, ...), or floating on every node
  // with 0.
  RMRequest define(const std::string &name, const std::string &address, uint32_t node = 1) {
    RMRequest r = ipRequest(RMRequestKind::DefineResource);
    addText(r, SA_NAME, name);
    addText(r, SA_IP_ADDRESS, address);
    addU32(r, SA_RESOURCE_TYPE, node == 0 ? 1 : 0);
    if (node != 0) addNode(r, nodeIdOf(node));
    return r;
  }
  RMAnswer only(size_t node, RMRequest r) {
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(node), std::move(r));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer() : std::move(answers.front());
  }
  zv_resource_handle_t defineOk(RMRequest r) {
    RMAnswer a = only(0, std::move(r));
    EXPECT_EQ(a.errorId(), 0) << messageOf(a);
    converge();
    return a.handle;
  }
  // Online, offline or reset of the resource, with supporting handles after its own.
  RMAnswer operate(RMRequestKind kind, const zv_resource_handle_t &h, std::vector<zv_resource_handle_t> supporting = {},
                   size_t node = 0) {
    RMRequest r = ipRequest(kind);
    r.handles = {h};
    r.handles.insert(r.handles.end(), supporting.begin(), supporting.end());
    return only(node, std::move(r));
  }
  // OpState is watched (as the platform's reporter watches every resource).
  void watch(const zv_resource_handle_t &h, size_t node = 0) {
    RMRequest r = ipRequest(RMRequestKind::StartMonitoringResourceAttrs);
    r.handles = {h};
    r.ids = {SD_OPSTATE};
    rmf_test::run(rmcp(node), std::move(r));
  }
  uint32_t opState(const zv_resource_handle_t &h, size_t node = 0) { return rcp(node, h)->getOpState(); }
  // The interface check 5 seconds on, and the state it sets.
  bool nextCheckGives(const zv_resource_handle_t &h, uint32_t state, size_t node = 0) {
    advanceScheduled(std::chrono::seconds(5), 1, node);
    return eventually([&] { return opState(h, node) == state; });
  }
  // The names of the entries carrying the address ("a0:2 255.255.255.0").
  static std::vector<std::string> carriers(const std::string &address) {
    std::vector<std::string> names;
    for (const NetIfEntry &e : getNetIfList())
      if (e.address == address) names.push_back(e.name + " " + e.netmask);
    std::sort(names.begin(), names.end());
    return names;
  }
  // A "VEK.NetworkInterface" resource the platform session knows.
  zv_resource_handle_t platformInterface(const std::string &name) {
    return server_.addResource(NETWORK_INTERFACE_CLASS_NAME, "node1",
                               {{"Name", -1, dorv_wqt::WqtValue::of_text(name)}});
  }

  const dorv_net_test::PrivateNetwork &network_;
  std::optional<serviceip_test::TestInterfaces> interfaces_;
  dorv_wqt::FakeWqtServer server_;
  std::unique_ptr<RMACSessionV1> platform_;
};

}  // namespace tessik_test
