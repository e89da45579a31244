#pragma once
// Application and service-IP resource managers on the nodes of an in-process cluster, on a
// virtual clock (periods and time-outs are the scheduler's), with real commands: shell
// scripts in the test's folder that record what they did there. Error-log entries are
// collected.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "Tessik/appl/ApplicationRccp.h"
#include "Tessik/appl/ApplicationRcp.h"
#include "Tessik/appl/TessikErrorLog.h"
#include "Tessik/daemon/TessikRmcp.h"
#include "agent/testing/AgentClusterTest.h"
#include "platform/base/VirtualClock.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMLocalCluster.h"
#include "platform/rmf/testing/SampleRM.h"

namespace tessik_test {

using namespace dorv_rmf2v;
using namespace vek_tessik;

inline constexpr uint64_t nodeIdOf(uint32_t number) { return 0xB000 + number; }

using vek_agent_test::eventually;

inline std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class TessikTest : public vek_agent_test::AgentClusterTest<TessikRmcp> {
 protected:
  // The managers of one of the classes, "VEK.Application" unless another is named.
  explicit TessikTest(const RMVerUpdObject *objects = ApplicationClassObjects,
                      const char *className = APPLICATION_CLASS_NAME, const char *suffix = "-Appl")
      : AgentClusterTest("tessikc", objects, className, suffix, 0xB000) {
    setTessikLogSink([this](unsigned row, const std::string &text) {
      std::lock_guard<std::mutex> lock(logMutex_);
      logRows_.push_back(row);
      logTexts_.push_back(text);
    });
  }
  ~TessikTest() override { setTessikLogSink({}); }

  ApplicationRccp *rccp(size_t i) {
    return static_cast<ApplicationRccp *>(nodes_[i].rmcp->findRccp(APPLICATION_CLASS_NAME));
  }
  ApplicationRcp *rcp(size_t i, const zv_resource_handle_t &h) {
    return static_cast<ApplicationRcp *>(rccp(i)->findRcpByHandle(&h));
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
  // The entries so far as "row text", and none from now on.
  std::vector<std::string> takeLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> entries;
    for (size_t i = 0; i < logRows_.size(); ++i) entries.push_back(std::to_string(logRows_[i]) + " " + logTexts_[i]);
    logRows_.clear();
    logTexts_.clear();
    return entries;
  }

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
// Takes the request's values of these attributes out.
inline void dropValues(RMRequest &r, std::initializer_list<int32_t> ids) {
  RMAttrList kept;
  for (uint32_t i = 0; i < r.values.count(); ++i)
    if (std::find(ids.begin(), ids.end(), r.values[i].attribute_id) == ids.end())
      kept.add(r.values[i].attribute_id, r.values[i].data_type, r.values[i].value);
  r.values = std::move(kept);
}
inline void addNode(RMRequest &r, uint64_t node) { r.values.addU64Array(AA_NODE_IDS, {node}); }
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
