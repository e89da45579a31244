#pragma once
// Application resource managers on the nodes of an in-process cluster, on a virtual clock
// (periods and time-outs are the scheduler's), with real commands: shell scripts in the
// test's folder that record what they did there. Error-log entries are collected.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/appl/ApplicationRcp.h"
#include "Tessik/appl/ApplicationRccp.h"
#include "Tessik/appl/TessikErrorLog.h"
#include "Tessik/daemon/TessikRmcp.h"
#include "platform/base/VirtualClock.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/tests/SampleRM.h"

namespace tessik_test {

using namespace dorv_rmf2v;
using namespace vek_tessik;

inline constexpr uint64_t nodeIdOf(uint32_t number) { return 0xB000 + number; }

// Waits, at most 10 seconds of real time, until the condition holds.
inline bool eventually(const std::function<bool()> &condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class TessikTest : public ::testing::Test {
 protected:
  struct Node {
    std::unique_ptr<TessikRmcp> rmcp;
    std::unique_ptr<RMAgVerUpd> verUpd;
  };

  TessikTest() {
    dorv_base::setProcessClock(&clock_);
    setTessikLogSink([this](unsigned row, const std::string &text) {
      std::lock_guard<std::mutex> lock(logMutex_);
      logRows_.push_back(row);
      logTexts_.push_back(text);
    });
  }
  ~TessikTest() override {
    for (auto &node : nodes_) {
      cluster_.remove(node.rmcp->getNodeId());
      node.rmcp->cleanup();
      node.verUpd.reset();
      node.rmcp.reset();
    }
    setTessikLogSink({});
    dorv_base::setProcessClock(nullptr);
  }

  void bringUp(uint32_t count) {
    for (uint32_t number = 1; number <= count; ++number) {
      Node node;
      node.rmcp = std::make_unique<TessikRmcp>();
      RMNodeInfo info;
      info.nodeNumber = number;
      info.nodeId = nodeIdOf(number);
      info.clusterName = "tessikc";
      info.registryFile = folder_.file("tessik" + std::to_string(number) + ".db");
      node.rmcp->setNodeInfo(info);
      node.rmcp->setGroupServices(services_.connect(number));
      ASSERT_EQ(node.rmcp->connectSubsystems(nullptr), 0);
      node.verUpd = std::make_unique<RMAgVerUpd>(ApplicationClassObjects, 1, 1, node.rmcp.get(), "tessikc",
                                                 node.rmcp->getController(), APPLICATION_CLASS_NAME, count, "-Appl");
      node.verUpd->start(-1);
      ASSERT_TRUE(node.verUpd->waitJoined(std::chrono::seconds(10)));
      ASSERT_NE(node.rmcp->getRccp(APPLICATION_CLASS_NAME), nullptr);
      node.rmcp->startCallbackThread();
      node.rmcp->startCallbackThread();
      cluster_.add(node.rmcp.get());
      nodes_.push_back(std::move(node));
    }
    for (auto &node : nodes_) ASSERT_TRUE(node.rmcp->waitForNodes(count - 1, std::chrono::seconds(10)));
  }

  void converge() {
    uint64_t version = nodes_[0].verUpd->updater().getCommittedVersion();
    for (auto &node : nodes_) ASSERT_TRUE(node.verUpd->waitCommitted(version, std::chrono::seconds(10)));
  }

  TessikRmcp &rmcp(size_t i) { return *nodes_[i].rmcp; }
  ApplicationRccp *rccp(size_t i) {
    return static_cast<ApplicationRccp *>(nodes_[i].rmcp->findRccp(APPLICATION_CLASS_NAME));
  }
  ApplicationRcp *rcp(size_t i, const zv_resource_handle_t &h) {
    return static_cast<ApplicationRcp *>(rccp(i)->findRcpByHandle(&h));
  }

  // Advances the virtual clock once the scheduler waits on it.
  void advance(std::chrono::seconds step) {
    ASSERT_TRUE(clock_.waitForWaiters(1, std::chrono::seconds(10)));
    clock_.advance(step);
  }

  // Advances the virtual clock once at least `count` operations wait on the scheduler of
  // node `node` (the next run has been scheduled).
  void advanceScheduled(std::chrono::seconds step, size_t count = 1, size_t node = 0) {
    ASSERT_TRUE(eventually([&] { return nodes_[node].rmcp->getScheduler().pendingCount() >= count; }));
    advance(step);
  }

  // An executable shell script in the test's folder; its path.
  std::string script(const std::string &name, const std::string &body) {
    const std::string path = folder_.file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string file(const std::string &name) const { return folder_.file(name); }

  std::vector<unsigned> logRows() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return logRows_;
  }

  dorv_base::VirtualClock clock_;
  rmf_test::TempFolder folder_;
  dorv_gs::LocalGroupServices services_;
  RMLocalCluster cluster_;
  std::vector<Node> nodes_;
  std::mutex logMutex_;
  std::vector<unsigned> logRows_;
  std::vector<std::string> logTexts_;
};

// Request builders.
inline RMRequest appRequest(RMRequestKind kind) {
  RMRequest r;
  r.kind = kind;
  r.className = APPLICATION_CLASS_NAME;
  return r;
}
inline void addU32(RMRequest &r, int32_t id, uint32_t value) {
  zv_value_t v{};
  v.u32 = value;
  r.values.add(id, ZV_UINT32, v);
}
inline void addText(RMRequest &r, int32_t id, const std::string &text) {
  zv_value_t v{};
  v.text = const_cast<char *>(text.c_str());
  r.values.add(id, ZV_CHAR_PTR, v);
}
inline void addNode(RMRequest &r, uint64_t node) {
  zv_array_t *array = cu_new_array_1(1);
  array->elements[0].u64 = node;
  rm_attribute_value_t ids{};
  ids.attribute_id = AA_NODE_IDS;
  ids.data_type = ZV_UINT64_ARRAY;
  ids.value.array = array;
  r.values.adopt(ids);
}
inline RMRequest onHandle(RMRequestKind kind, const zv_resource_handle_t &h) {
  RMRequest r = appRequest(kind);
  r.handles = {h};
  return r;
}
inline RMRequest monitor(RMRequestKind kind, const zv_resource_handle_t &h, std::vector<int32_t> ids) {
  RMRequest r = onHandle(kind, h);
  r.ids = std::move(ids);
  return r;
}
inline std::string messageOf(const RMAnswer &a) { return a.error ? cu_get_errmsg_1(a.error.get()) : ""; }

}  // namespace tessik_test
