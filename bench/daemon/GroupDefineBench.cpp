// Defines through WQT on a three-node cluster of VEK.Ombreld beside VEK.Ninveld, sent to the
// master's node: a resource group's define from request to answer (one replicated update of
// the cluster), and a managed resource's (a new VEK.Test resource checked and registered
// through the WQT besides the update), as medians, and the defines one client completes a
// second; then a replacement of the whole configuration of every class with its defines in
// the mode and its end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/BenchHome.h"
#include "platform/hubconfig/ClusterConfig.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtHubTransport.h"

namespace {

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The cluster once every node's daemon serves the classes, with a session on the master's node.
class DefineCluster {
 public:
  DefineCluster()
      : home_(3, std::string("* VEK.Ombreld ") + OMBRELD_PROGRAM + "\n* VEK.Ninveld " + NINVELD_PROGRAM + "\n") {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string master;
    while ((master = masterNode()).empty() || served("VEK.Ombreld", "VEK.ManagedResource") < 3 ||
           served("VEK.Ninveld", "VEK.Test") < 3) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the daemons did not settle");
      home_.control().nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::milliseconds(50));
    }
    connect(master);
  }

  // A session on the node's daemon, taken as the master's.
  void connect(const std::string &master) {
    session_ = std::make_unique<RMACSessionV1>(
        std::make_unique<dorv_wqt::WqtHubTransport>(home_.connect("bench-define", master)));
    std::ifstream conf(home_.home() + "/cluster.conf");
    const dorv_hub::ClusterConfig config = dorv_hub::parseClusterConfig(conf);
    if (const dorv_hub::NodeConfig *node = config.findNode(master)) masterId_ = node->id;
    master_ = master;
  }
  const std::string &master() const { return master_; }
  // The process id of the node's automation daemon (0 while it does not run).
  int32_t daemonPid(const std::string &node) {
    dorv_hub::Reply reply = home_.control().request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_LIST_DAEMONS, "");
    dorv_hub::WireReader r(reply.body);
    int32_t found = 0;
    for (uint32_t rows = r.u32(); rows > 0; --rows) {
      const std::string at = r.str(), name = r.str();
      const int32_t pid = r.i32();
      r.str();
      r.u32();
      r.str();
      r.str();
      if (at == node && name == "VEK.Ombreld") found = pid;
    }
    return found;
  }
  // After a committed end: once the former master's daemon runs again and the new master has
  // reported at least `expected` resources of each class (those of its start-up read), a
  // begin on it, asked until it is accepted.
  bool beginOnTheNewMaster(int32_t formerPid, const std::string &former,
                           const std::vector<std::pair<const char *, uint32_t>> &expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < end) {
      home_.control().nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::milliseconds(200));
      const int32_t pid = daemonPid(former);
      if (pid == 0 || pid == formerPid) continue;
      const std::string master = masterNode();
      if (master.empty()) continue;
      try {
        if (master != master_) connect(master);
        bool all = true;
        for (const auto &[className, count] : expected) all = all && reported(className, count);
        if (all && replace(1)) return true;
      } catch (const std::exception &) {
        connect(master);
      }
    }
    return false;
  }
  // True when a listing of the class holds at least `count` resources, each with the values
  // its manager reported.
  bool reported(const char *className, uint32_t count) {
    mc_query_rsp_t *rows = nullptr;
    uint32_t found = 0;
    const char *attr = "ResourceHandle";
    char *names[] = {const_cast<char *>(attr)};
    bool complete = mc_query_p_select_bp_1(session_.get(), &rows, &found, className, "", names, 1) == 0 && found >= count;
    for (uint32_t i = 0; complete && i < found; ++i) complete = rows[i].mc_error.mc_errnum == 0;
    mc_free_response_1(rows);
    return complete;
  }
  // The handles of the cluster's nodes.
  std::vector<zv_resource_handle_t> nodes() {
    mc_enumerate_rsp_t *answer = nullptr;
    uint32_t count = 0;
    std::vector<zv_resource_handle_t> found;
    if (mc_enumerate_resources_bp_1(session_.get(), &answer, &count, "VEK.PeerNode", "") == 0 && count == 1 &&
        answer[0].mc_error.mc_errnum == 0)
      found.assign(answer[0].mc_rsrc_hndls, answer[0].mc_rsrc_hndls + answer[0].mc_count);
    mc_free_response_1(answer);
    return found;
  }

  // QelReplaceConfig with this Action (1 begin, 2 end); false when the daemon refused it.
  bool replace(uint32_t action) {
    RMACInvokeClassActionRequestV1 request("VEK.TOLVAControl", "QelReplaceConfig", 0, 0, 2, ZV_CHAR_PTR, "bench",
                                           ZV_UINT32, action);
    RMACClassActionResponseV1 response;
    return session_->submitRequest(&request, &response) == 0 && response.getResp() != nullptr &&
           response.getResp()->mc_error.mc_errnum == 0;
  }

  // Defines a group of a new name (in `name` when asked); false when the daemon refused it.
  bool define(std::string *name = nullptr) {
    const std::string group = "rg" + std::to_string(next_++);
    if (name != nullptr) *name = group;
    return defineNamed("VEK.ResourceGroup", group, nullptr);
  }
  bool defineGroup(const std::string &name) { return defineNamed("VEK.ResourceGroup", name, nullptr); }
  // An equivalency of these nodes.
  bool defineEquivalency(const std::string &name, const std::vector<zv_resource_handle_t> &members) {
    dorv_wqt::WqtValue text = dorv_wqt::WqtValue::of_text(name), memberClass = dorv_wqt::WqtValue::of_text("VEK.PeerNode"),
                       membership = handles(members);
    mc_attribute_t attrs[] = {{const_cast<char *>("Name"), -1, text.type(), text.value()},
                              {const_cast<char *>("MemberClass"), -1, memberClass.type(), memberClass.value()},
                              {const_cast<char *>("Membership"), -1, membership.type(), membership.value()}};
    return submitDefine("VEK.Equivalency", attrs, 3, nullptr);
  }
  // A start-after relationship of `source` to `target`.
  bool defineRelationship(const std::string &name, const zv_resource_handle_t &source,
                          const zv_resource_handle_t &target) {
    zv_value_t real{};
    real.handle = const_cast<zv_resource_handle_t *>(&source);
    dorv_wqt::WqtValue text = dorv_wqt::WqtValue::of_text(name), from(ZV_RSRC_HANDLE_PTR, real),
                       to = handles({target}), relationship = dorv_wqt::WqtValue::of_uint32(6);
    mc_attribute_t attrs[] = {{const_cast<char *>("Name"), -1, text.type(), text.value()},
                              {const_cast<char *>("Source"), -1, from.type(), from.value()},
                              {const_cast<char *>("Target"), -1, to.type(), to.value()},
                              {const_cast<char *>("Relationship"), -1, relationship.type(), relationship.value()}};
    return submitDefine("VEK.ManagedRelationship", attrs, 4, nullptr);
  }
  // Defines a VEK.Test resource of a new name on the master's node (not timed by the
  // caller), its handle in `handle`.
  bool defineTest(zv_resource_handle_t &handle) {
    dorv_wqt::WqtValue name = dorv_wqt::WqtValue::of_text("t" + std::to_string(next_++)),
                       node = dorv_wqt::WqtValue::of_uint64_array({masterId_});
    mc_attribute_t attrs[] = {{const_cast<char *>("Name"), -1, name.type(), name.value()},
                              {const_cast<char *>("NodeIDs"), -1, node.type(), node.value()}};
    return submitDefine("VEK.Test", attrs, 2, &handle);
  }
  // Makes the resource a member of `group`.
  bool defineMember(const zv_resource_handle_t &member, const std::string &group) {
    zv_value_t real{};
    real.handle = const_cast<zv_resource_handle_t *>(&member);
    dorv_wqt::WqtValue handle(ZV_RSRC_HANDLE_PTR, real), name = dorv_wqt::WqtValue::of_text(group);
    mc_attribute_t attrs[] = {{const_cast<char *>("ManagedResource"), -1, handle.type(), handle.value()},
                              {const_cast<char *>("MemberOf"), -1, name.type(), name.value()}};
    return submitDefine("VEK.ManagedResource", attrs, 2, nullptr);
  }

 private:
  static dorv_wqt::WqtValue handles(const std::vector<zv_resource_handle_t> &list) {
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) array->elements[i].handle = const_cast<zv_resource_handle_t *>(&list[i]);
    zv_value_t value{};
    value.array = array;
    dorv_wqt::WqtValue copied(ZV_RSRC_HANDLE_PTR_ARRAY, value);
    std::free(array);  // the handles are the caller's
    return copied;
  }
  bool defineNamed(const char *className, const std::string &name, zv_resource_handle_t *handle) {
    dorv_wqt::WqtValue value = dorv_wqt::WqtValue::of_text(name);
    mc_attribute_t attr{const_cast<char *>("Name"), -1, value.type(), value.value()};
    return submitDefine(className, &attr, 1, handle);
  }
  bool submitDefine(const char *className, mc_attribute_t *attrs, uint32_t count, zv_resource_handle_t *handle) {
    RMACDefineResourceRequestV1 request(className, attrs, count, 0);
    RMACDefineResourceResponseV1 response;
    const bool done = session_->submitRequest(&request, &response) == 0 && response.getResp() != nullptr &&
                      response.getResp()->mc_error.mc_errnum == 0;
    if (done && handle != nullptr) *handle = response.getResp()->mc_rsrc_hndl;
    if (!done && response.getResp() != nullptr && response.getResp()->mc_error.mc_error_msg != nullptr)
      error_ = response.getResp()->mc_error.mc_error_msg;
    return done;
  }
  // How many of the program's nodes serve the class (among the classes it announced).
  size_t served(const std::string &program, const std::string &className) {
    const std::string log = readAll(home_.home() + "/dorvd.log");
    // One line per announcement: "resource manager node1/VEK.Ombreld serves VEK.A VEK.B".
    size_t count = 0;
    for (size_t at = log.find("/" + program + " serves "); at != std::string::npos;
         at = log.find("/" + program + " serves ", at + 1))
      if ((log.substr(at, log.find('\n', at) - at) + " ").find(" " + className + " ") != std::string::npos) ++count;
    return count;
  }
  // The master as node1's daemon names it once it is in the configuration, else "".
  std::string masterNode() {
    std::string text;
    try {
      dorv_hub::Reply reply = home_.control().request(
          dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_DAEMON_REQUEST,
          dorv_hub::WireWriter().str("node1").str("VEK.Ombreld").u8(dorv_hub::REQUEST_STATUS).u16(0).u16(0).u16(0).str("").take());
      for (const std::string &piece : reply.pieces) text += piece;
    } catch (const std::exception &) {
      return "";
    }
    const std::string label = "Master Node Name     : ";
    const size_t at = text.find(label);
    if (at == std::string::npos || text.find("In Config State      : TRUE") == std::string::npos) return "";
    const std::string master = text.substr(at + label.size(), text.find(' ', at + label.size()) - at - label.size());
    return master.rfind("node", 0) == 0 ? master : "";
  }

  bench_common::BenchHome home_;
  std::unique_ptr<RMACSessionV1> session_;
  std::string master_;
  size_t next_ = 0;
  uint64_t masterId_ = 0;

 public:
  std::string error_;  // the message of the last define refused
};

DefineCluster &cluster() {
  static DefineCluster shared;
  return shared;
}

// The median and the rate of the timed defines.
void report(benchmark::State &state, std::vector<double> &ms, std::chrono::steady_clock::time_point begin) {
  if (ms.empty()) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["defines_per_s"] = static_cast<double>(ms.size()) / seconds;
}

void BM_GroupDefineThroughWqt(benchmark::State &state) {
  DefineCluster &c = cluster();
  std::vector<double> ms;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!c.define()) {
      state.SkipWithError("a define was refused");
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms, begin);
}
BENCHMARK(BM_GroupDefineThroughWqt)->Unit(benchmark::kMillisecond)->Iterations(200);

// Each member a new VEK.Test resource, all defined first. Their manager reports them to
// dorvd, which answers the registrations, in order: once the last one can be made a member
// (asked again until then), every other can.
void BM_ManagedResourceDefineThroughWqt(benchmark::State &state) {
  DefineCluster &c = cluster();
  std::string group;
  if (!c.define(&group)) return state.SkipWithError("the group was refused");
  std::vector<zv_resource_handle_t> members(static_cast<size_t>(state.max_iterations) + 1);
  for (zv_resource_handle_t &member : members)
    if (!c.defineTest(member)) return state.SkipWithError("a VEK.Test define was refused");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!c.defineMember(members.back(), group))
    if (std::chrono::steady_clock::now() > end) return state.SkipWithError(("not reported: " + c.error_).c_str());
  std::vector<double> ms;
  size_t next = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!c.defineMember(members[next++], group)) {
      state.SkipWithError(("a managed-resource define was refused: " + c.error_).c_str());
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms, begin);
}
BENCHMARK(BM_ManagedResourceDefineThroughWqt)->Unit(benchmark::kMillisecond)->Iterations(100);

// A replacement of the configuration with every class: 100 equivalencies of the nodes, 1,000
// groups, 4,000 managed resources (four VEK.Test resources a group) and 2,000 relationships
// between them. A first replacement makes an old configuration of that size (not timed; the
// master's daemon ends after it and the new master reads and reports it); the second replaces it: each
// define in the mode as a median per class (nothing replicated per define), and the end,
// which deletes the old rows and commits the new ones on the three nodes in one update. Last:
// the master's daemon ends after it.
constexpr int EQUIVALENCIES = 100, GROUPS = 1000, MEMBERS_PER_GROUP = 4, RELATIONSHIPS = 2000;

struct ReplacementTimes {
  std::vector<double> equivalencies, groups, members, relationships;
  double endMs = 0;
};

// Defines the whole configuration, its names prefixed, in a begun replacement and ends it;
// the refusal in `error`.
bool replaceWhole(DefineCluster &c, const std::string &prefix, const std::vector<zv_resource_handle_t> &tests,
                  ReplacementTimes &times, std::string &error) {
  const std::vector<zv_resource_handle_t> nodes = c.nodes();
  if (nodes.empty()) return (error = "no node handles"), false;
  auto timed = [&](std::vector<double> &into, const std::function<bool()> &define) {
    const auto start = std::chrono::steady_clock::now();
    if (!define()) return false;
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return true;
  };
  for (int i = 0; i < EQUIVALENCIES; ++i) {
    const std::vector<zv_resource_handle_t> members(nodes.begin(), nodes.begin() + 1 + i % nodes.size());
    if (!timed(times.equivalencies, [&] { return c.defineEquivalency(prefix + "eq" + std::to_string(i), members); }))
      return (error = "an equivalency: " + c.error_), false;
  }
  for (int i = 0; i < GROUPS; ++i)
    if (!timed(times.groups, [&] { return c.defineGroup(prefix + "rg" + std::to_string(i)); }))
      return (error = "a group: " + c.error_), false;
  for (size_t i = 0; i < tests.size(); ++i)
    if (!timed(times.members,
               [&] { return c.defineMember(tests[i], prefix + "rg" + std::to_string(i / MEMBERS_PER_GROUP)); }))
      return (error = "a managed resource: " + c.error_), false;
  for (int i = 0; i < RELATIONSHIPS; ++i)
    if (!timed(times.relationships, [&] {
          return c.defineRelationship(prefix + "rel" + std::to_string(i), tests[2 * i], tests[2 * i + 1]);
        }))
      return (error = "a relationship: " + c.error_), false;
  const auto start = std::chrono::steady_clock::now();
  if (!c.replace(2)) return (error = "the end was refused"), false;
  times.endMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

double median(std::vector<double> ms) {
  std::nth_element(ms.begin(), ms.begin() + static_cast<long>(ms.size() / 2), ms.end());
  return ms[ms.size() / 2];
}

void BM_ReplacementOfTheConfiguration(benchmark::State &state) {
  DefineCluster &c = cluster();
  std::vector<zv_resource_handle_t> tests(static_cast<size_t>(GROUPS * MEMBERS_PER_GROUP));
  for (zv_resource_handle_t &test : tests)
    if (!c.defineTest(test)) return state.SkipWithError("a VEK.Test define was refused");
  for (auto _ : state) {
    ReplacementTimes old, times;
    std::string error;
    const std::string former = c.master();
    const int32_t formerPid = c.daemonPid(former);
    if (!c.replace(1)) return state.SkipWithError("the first begin was refused");
    if (!replaceWhole(c, "old", tests, old, error)) return state.SkipWithError(("the first replacement: " + error).c_str());
    const auto ended = std::chrono::steady_clock::now();
    if (!c.beginOnTheNewMaster(formerPid, former,
                               {{"VEK.Equivalency", EQUIVALENCIES},
                                {"VEK.ResourceGroup", GROUPS},
                                {"VEK.ManagedResource", GROUPS * MEMBERS_PER_GROUP},
                                {"VEK.ManagedRelationship", RELATIONSHIPS}}))
      return state.SkipWithError("the new master took no begin");
    // From the end's answer: the former master's exit and start, and the new master's read and
    // report of the configuration until it takes the begin.
    state.counters["new_master_begins_after_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ended).count();
    if (!replaceWhole(c, "new", tests, times, error)) return state.SkipWithError(("the replacement: " + error).c_str());
    for (const auto &[prefix, of] : {std::pair{"", &times}, std::pair{"first_", &old}}) {
      const std::string at = prefix;
      state.counters[at + "equivalency_define_median_ms"] = median(of->equivalencies);
      state.counters[at + "group_define_median_ms"] = median(of->groups);
      state.counters[at + "managed_resource_define_median_ms"] = median(of->members);
      state.counters[at + "relationship_define_median_ms"] = median(of->relationships);
      state.counters[at + "end_ms"] = of->endMs;
    }
  }
}
BENCHMARK(BM_ReplacementOfTheConfiguration)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
