#pragma once
// A facade driven as the daemon's bridge drives it: the engine lock held around every work
// item, policy programs from this folder encoded into binary work items, the replies decoded
// and the harvested orders drained from the agent queue.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/Zel_KARVE.h"
#include "engine/facade/testing/FacadeBridge.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/model/testing/TableRows.h"
#include "grindle/codec/TvsCodec.h"
#include "platform/base/NodePath.h"
#include "platform/base/VirtualClock.h"

class FacadeFixture : public ::testing::Test {
 protected:
  using Rows = table_rows::Rows;

  FacadeFixture() {
    char pattern[] = "/tmp/facade-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    dorv_base::setProcessClock(&clock);
    facade_bridge::reset();
    karve = std::make_unique<Zel_KARVE>();
    EXPECT_EQ(karve->ObtainLock(1), 0);
  }
  ~FacadeFixture() override {
    drain();
    karve->ReleaseLock();
    karve.reset();
    dorv_base::setProcessClock(nullptr);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
  }

  // A program of this folder as a binary work item.
  static std::vector<unsigned char> encodeFile(const std::string &name) {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return ZelGrindle::encodeTvs({text.str(), path.string(), {}, {}, {}});
  }
  // Runs the work item; its reply is kept decoded in `reply` when there is one.
  int execute(std::vector<unsigned char> vector) {
    char *response = nullptr;
    unsigned length = 0;
    const int rc = karve->executeWorkitem(reinterpret_cast<char *>(vector.data()),
                                          static_cast<unsigned>(vector.size()), &response, &length);
    keepReply(response, length);
    return rc;
  }
  int executeFile(const std::string &name) { return execute(encodeFile(name)); }
  int endWorkItem() {
    char *response = nullptr;
    unsigned length = 0;
    const int rc = karve->Zel_Ins_End_Workitem(&response, &length);
    keepReply(response, length);
    return rc;
  }
  void keepReply(char *response, unsigned length) {
    hasReply = response != nullptr;
    if (response == nullptr) return;
    const auto *bytes = reinterpret_cast<unsigned char *>(response);
    reply = ZelDataVector::testing::decode(std::vector<unsigned char>(bytes, bytes + length));
    delete[] response;
  }
  // The reply table's rows.
  Rows rows(ZelDataVector::Word tableId) const { return table_rows::of(reply, tableId); }
  // "role:order@resource" and "name=number/text" per parameter, in the order the bridge pops.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (AgentOrder *order = karve->agentQueue().dequeueOrder()) {
      std::string line = std::string(order->role) + ":" + std::to_string(order->orderId) + "@" +
                         static_cast<const char *>(order->resourceName);
      for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
        if (order->strParmIds[i].length() != 0)
          line += std::string(" ") + static_cast<const char *>(order->strParmIds[i]) + "=" +
                  std::to_string(order->intParms[i]) + "/" + static_cast<const char *>(order->strParms[i]);
      out.push_back(line);
      delete order;
    }
    return out;
  }
  ZelResource *resource(const char *name) { return karve->findResource(name); }
  ZelAgent::Order *order(const char *role, std::uint32_t id) {
    ZelAgent::Role *found = ZelStructure::current->locateRole(role);
    return found != nullptr ? found->locateOrder(id) : nullptr;
  }
  // The daemon's agent with its role and orders, and "db" and "web" linked to it.
  void defineDaemonPolicy() {
    ASSERT_EQ(karve->Zel_Ins_Start_Workitem(), 0);
    ASSERT_EQ(karve->defineSoftwareAgent("TOLVA_Agent/AGT"), 0);
    ASSERT_EQ(endWorkItem(), 0);
    ASSERT_EQ(executeFile("daemon_roles.tvs"), 0);
    ASSERT_NE(order("ClusterManager", 1), nullptr);
  }

  std::string root;
  dorv_base::VirtualClock clock;
  std::unique_ptr<Zel_KARVE> karve;
  ZelDataVector::testing::Decoded reply;
  bool hasReply = false;
};
