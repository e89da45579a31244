// A seeded random schedule of faults against the agent resource managers of a simulated
// cluster: clients (dorvctl processes, each a client of some node) define, change, bring
// online and offline and undefine VEK.Test and VEK.Application resources, three at a time,
// while managers are killed, nodes are killed and started, the domain is partitioned and
// healed and dorvd is killed and started again. After every heal, after the restart of dorvd
// and at the end the cluster must settle so that:
//   - every define answered with success and not undefined since is listed on every node
//     and held by every node's registry, with the value of its last change answered with
//     success; every undefine answered with success is gone from both;
//   - the registry rows of each class are equal on every node;
//   - nothing is listed that the registries do not hold;
//   - every listed OpState is the one the manager of the resource's node holds, and no
//     VEK.Test resource stays pending;
//   - no request outlived its bound.
// CI runs the seeds of kSeeds. VEK_FAULT_SEED=<n> runs seed n instead, VEK_FAULT_SEEDS=<k>
// k seeds from it (from the first of kSeeds without VEK_FAULT_SEED). A failure names its
// seed; rerun it with VEK_FAULT_SEED.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rmf/RMHubRequester.h"
#include "tests/cluster/AgentCluster.h"

namespace {

using cluster_test::AgentCluster;
using cluster_test::CommandResult;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSeeds[] = {20261227, 7, 42, 1001};
constexpr unsigned kNodes = 3;
constexpr unsigned kSteps = 60;
constexpr unsigned kClients = 3;  // requests made at the same time
// A request answers within the WQT time-out the cluster is made with, and a little more.
constexpr auto kWqtTimeout = std::chrono::seconds(10);
constexpr auto kRequestBound = kWqtTimeout + std::chrono::seconds(5);
constexpr auto kSettleBound = std::chrono::seconds(60);
const char *const kClasses[] = {"VEK.Test", "VEK.Application"};

// A resource handle as "class id0 id1 id2 id3" in hexadecimal: what names the resource.
std::string keyOfHandleText(const std::string &text) {
  unsigned long long v[6];
  if (std::sscanf(text.c_str(), "%llx %llx %llx %llx %llx %llx", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return "";
  char key[64];
  std::snprintf(key, sizeof key, "%llx %llx %llx %llx %llx", v[1], v[2], v[3], v[4], v[5]);
  return key;
}

struct Tracked {
  std::string className, handle, node;
  bool undefined = false;   // an undefine answered with success
  bool uncertain = false;   // a change or undefine of it failed: either outcome may stand
  std::optional<std::string> timeToStop;  // VEK.Test: of its last change answered with success
};

struct Operation {
  enum Kind { DefineTest, DefineApplication, Change, Online, Offline, Undefine } kind;
  std::string via;  // the node the client is a client of
  std::string handle;
  std::string value;
  std::vector<std::string> args;
  CommandResult result;
};

class FaultRun {
 public:
  explicit FaultRun(uint64_t seed)
      : seed_(seed),
        random_(seed),
        agents_(kNodes, {"--restart-cap", "1000", "--wqt-timeout-ms", "10000"}),
        cluster_(agents_.cluster()),
        nodes_(agents_.nodes()) {
    const std::string dir = cluster_.home() + "/..";
    start_ = script(dir + "/start.sh", "exit 0");
    monitor_ = script(dir + "/monitor.sh", "exit 2");
    const passwd *self = ::getpwuid(::geteuid());
    user_ = self ? self->pw_name : "root";
  }

  void run() {
    bool partitioned = false, restarted = false;
    std::optional<std::string> down;
    for (unsigned step = 0; step < kSteps; ++step) {
      const unsigned roll = pick(100);
      // Each run partitions and heals once at least, and restarts dorvd once.
      const bool mustPartition = step == kSteps / 3 && !partitioned && !down;
      const bool mustRestart = step == 2 * kSteps / 3 && !restarted;
      if (mustRestart || (roll < 3 && !restarted)) {
        if (partitioned) heal(partitioned);
        note("dorvd restarted");
        cluster_.restartDorvd();
        restarted = true;
        down.reset();  // a new dorvd starts every node
        check("after the restart of dorvd");
      } else if (mustPartition || (roll < 12 && !partitioned && !down)) {
        const std::string alone = nodes_[pick(kNodes)];
        note("partition " + alone);
        EXPECT_EQ(cluster_.ctl({"partition", alone}).status, 0);
        partitioned = true;
      } else if (roll < 20 && partitioned) {
        heal(partitioned);
        check("after a heal");
      } else if (roll < 28) {
        killManager();
      } else if (roll < 32 && !down && !partitioned) {
        down = nodes_[pick(kNodes)];
        note("kill-node " + *down);
        EXPECT_EQ(cluster_.ctl({"kill-node", *down}).status, 0);
      } else if (roll < 38 && down) {
        note("start-node " + *down);
        EXPECT_EQ(cluster_.ctl({"start-node", *down}).status, 0);
        down.reset();
      } else {
        clients(down);
      }
    }
    if (partitioned) heal(partitioned);
    if (down) {
      EXPECT_EQ(cluster_.ctl({"start-node", *down}).status, 0);
    }
    check("at the end");
  }

  // What the run did, for the failure message.
  std::string story() const {
    std::string text = "seed " + std::to_string(seed_) + " (rerun with VEK_FAULT_SEED=" + std::to_string(seed_) + "):";
    for (const std::string &line : story_) text += "\n  " + line;
    return text;
  }

 private:
  static std::string script(const std::string &path, const std::string &body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
  void note(const std::string &line) { story_.push_back(line); }

  void waitServed() { EXPECT_TRUE(agents_.waitServed()) << "the managers do not serve their classes"; }

  void heal(bool &partitioned) {
    note("heal");
    EXPECT_EQ(cluster_.ctl({"heal"}).status, 0);
    partitioned = false;
  }

  void killManager() {
    const std::string node = nodes_[pick(kNodes)];
    const char *name = pick(2) ? "VEK.Ninveld" : "VEK.Tessikd";
    for (const cluster_test::DaemonRow &d : cluster_.daemons()) {
      if (d.node != node || d.name != name || d.pid <= 0) continue;
      note(std::string("kill -9 ") + node + "/" + name);
      ::kill(d.pid, SIGKILL);
    }
  }

  // kClients requests at the same time, each of a client of a node that is up.
  void clients(const std::optional<std::string> &down) {
    std::vector<Operation> batch;
    std::set<std::string> busy;  // resources of the batch: their requests' order is known
    for (unsigned c = 0; c < kClients; ++c) {
      Operation op = plan(busy);
      if (!op.handle.empty()) busy.insert(op.handle);
      do op.via = nodes_[pick(kNodes)];
      while (down && op.via == *down);
      op.args.push_back("--node");
      op.args.push_back(op.via);
      batch.push_back(std::move(op));
    }
    std::vector<std::future<CommandResult>> running;
    for (const Operation &op : batch)
      running.push_back(std::async(std::launch::async, [&] { return cluster_.ctl(op.args, kRequestBound * 2); }));
    for (size_t i = 0; i < batch.size(); ++i) {
      batch[i].result = running[i].get();
      settle(batch[i]);
    }
  }

  // A request of a random kind; changes, operations and undefines take a known resource
  // that no other request of the batch takes.
  Operation plan(const std::set<std::string> &busy) {
    std::vector<std::string> live;
    for (const auto &[key, t] : tracked_)
      if (!t.undefined && !busy.count(key)) live.push_back(key);
    Operation op{static_cast<Operation::Kind>(live.empty() ? pick(2) : pick(6)), "", "", "", {}, {}};
    const std::string fixedTo = "NodeIDs=" + agents_.nodeId(nodes_[pick(kNodes)]);
    const std::string name = "Name=r" + std::to_string(seed_ % 1000) + "_" + std::to_string(next_++);
    if (op.kind == Operation::DefineTest) {
      op.args = {"define", "VEK.Test", name, fixedTo, "TimeToStart=" + std::to_string(pick(2)),
                 "TimeToStop=" + std::to_string(pick(2))};
      return op;
    }
    if (op.kind == Operation::DefineApplication) {
      op.args = {"define", "VEK.Application", name, fixedTo, "StartCommand=" + start_, "StopCommand=" + start_,
                 "MonitorCommand=" + monitor_, "UserName=" + user_, "ResourceType=0"};
      return op;
    }
    const Tracked &t = tracked_.at(live[pick(static_cast<unsigned>(live.size()))]);
    op.handle = keyOfHandleText(t.handle);
    const bool test = t.className == "VEK.Test";
    if (!test && (op.kind == Operation::Change || op.kind == Operation::Online || op.kind == Operation::Offline))
      op.kind = Operation::Undefine;  // applications are only defined and undefined here
    switch (op.kind) {
      case Operation::Change:
        op.value = std::to_string(pick(3));
        op.args = {"change", t.className, "--handle", t.handle, "TimeToStop=" + op.value};
        break;
      case Operation::Online: op.args = {"online", t.className, "--handle", t.handle}; break;
      case Operation::Offline: op.args = {"offline", t.className, "--handle", t.handle}; break;
      default: op.args = {"undefine", t.className, "--handle", t.handle, "--force"}; break;
    }
    return op;
  }

  // What an answer tells of the resources.
  void settle(const Operation &op) {
    const CommandResult &r = op.result;
    std::string line = op.args[0] + " " + op.args[1] + (op.handle.empty() ? "" : " " + op.handle) + " via " + op.via + ": " +
                       (r.status == 0 ? r.out.substr(0, r.out.find('\n')) : r.err.substr(0, r.err.find('\n')));
    note(line);
    if (r.timedOut || r.took > kRequestBound)
      ADD_FAILURE() << op.args[0] << " took " << r.took.count() << " ms";
    if (op.kind == Operation::DefineTest || op.kind == Operation::DefineApplication) {
      const std::string prefix = "defined " + op.args[1] + " ";
      if (r.status != 0 || r.out.rfind(prefix, 0) != 0) return;  // refused, or not known: either may stand
      Tracked t;
      t.className = op.args[1];
      t.handle = r.out.substr(prefix.size(), r.out.find('\n') - prefix.size());
      if (t.className == "VEK.Test") t.timeToStop = op.args[5].substr(std::string("TimeToStop=").size());
      tracked_[keyOfHandleText(t.handle)] = t;
      return;
    }
    Tracked &t = tracked_.at(op.handle);
    if (op.kind == Operation::Undefine) {
      if (r.status == 0) t.undefined = true;
      else t.uncertain = true;
    } else if (op.kind == Operation::Change) {
      if (r.status == 0) t.timeToStop = op.value;
      else t.uncertain = true;
    }
  }

  // Waits, at most kSettleBound, until the invariants hold; fails with what still differs.
  void check(const std::string &when) {
    note("check " + when);
    waitServed();
    std::vector<std::string> problems;
    const auto end = Clock::now() + kSettleBound;
    do {
      problems = this->problems();
      if (problems.empty()) return;
      cluster_.hub().nextNotification(dorv_hub::CHANNEL_CONTROL, std::chrono::milliseconds(250));
    } while (Clock::now() < end);
    std::string text;
    for (const std::string &p : problems) text += "\n  " + p;
    ADD_FAILURE() << "the cluster did not settle " << when << ":" << text;
  }

  using Rows = std::map<std::string, std::string>;  // registry rows by handle key

  // The rows of the class's resource table in the registry of the node.
  Rows registryRows(const std::string &node, const std::string &className) {
    Rows rows;
    const std::string file = cluster_.home() + "/nodes/" + node + "/var/zv/registry/registry.db";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    std::string path = "/" + className + "/Resources";  // "/VEK/Test/Resources"
    path[path.find('.')] = '/';
    sqlite3_stmt *table = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM reg_tables WHERE path = ?", -1, &table, nullptr);
    sqlite3_bind_text(table, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    const int id = sqlite3_step(table) == SQLITE_ROW ? sqlite3_column_int(table, 0) : 0;
    sqlite3_finalize(table);
    sqlite3_stmt *select = nullptr;
    const std::string sql = "SELECT * FROM rt_" + std::to_string(id);
    if (id && sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK) {
      while (sqlite3_step(select) == SQLITE_ROW) {
        const auto *k = static_cast<const unsigned char *>(sqlite3_column_blob(select, 0));
        if (sqlite3_column_bytes(select, 0) != 18) continue;
        auto word = [&](int at, int bytes) {
          uint64_t v = 0;
          for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | k[at + i];
          return static_cast<unsigned long long>(v);
        };
        char key[64];
        std::snprintf(key, sizeof key, "%llx %llx %llx %llx %llx", word(0, 2), word(2, 4), word(6, 4), word(10, 4),
                      word(14, 4));
        std::string row;
        for (int c = 1; c < sqlite3_column_count(select); ++c) {
          const auto *bytes = static_cast<const char *>(sqlite3_column_blob(select, c));
          row += std::to_string(sqlite3_column_type(select, c)) + ":" +
                 std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(select, c))) + "|";
        }
        rows[key] = row;
      }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return rows;
  }

  // What does not hold now.
  std::vector<std::string> problems() {
    std::vector<std::string> found;
    dorv_rmf2v::RMHubRequester requester(cluster_.hub(), std::chrono::seconds(10));
    for (const char *className : kClasses) {
      std::map<std::string, Rows> registries;
      for (const std::string &node : nodes_) registries[node] = registryRows(node, className);
      const Rows &rows = registries[nodes_[0]];
      for (const std::string &node : nodes_)
        if (registries[node] != rows)
          found.push_back(std::string(className) + ": the registry of " + node + " differs from " + nodes_[0] + "'s (" +
                          std::to_string(registries[node].size()) + " and " + std::to_string(rows.size()) + " rows)");
      for (const std::string &node : nodes_) {
        std::map<std::string, std::map<std::string, std::string>> byKey;
        const std::string attrs = std::string("Name,OpState") + (std::string(className) == "VEK.Test" ? ",TimeToStop" : "");
        for (auto &[handle, object] : agents_.listed(className, node, attrs)) byKey[keyOfHandleText(handle)] = object;
        for (const auto &[key, object] : byKey) {
          if (!rows.count(key)) found.push_back(node + " lists " + object.at("handle") + ", which no registry holds");
        }
        for (const auto &[key, t] : tracked_) {
          if (t.className != className || t.uncertain) continue;
          const bool listedHere = byKey.count(key) != 0, held = rows.count(key) != 0;
          if (!t.undefined && (!listedHere || !held))
            found.push_back(t.handle + " (defined) is " + (listedHere ? "" : "not listed on " + node + " ") +
                            (held ? "" : "not in the registries"));
          if (t.undefined && (listedHere || held)) found.push_back(t.handle + " (undefined) is still there");
          if (!t.undefined && listedHere && t.timeToStop && byKey[key]["TimeToStop"] != *t.timeToStop)
            found.push_back(t.handle + " has TimeToStop " + byKey[key]["TimeToStop"] + ", not " + *t.timeToStop);
        }
        if (node != nodes_[0]) continue;
        // The states the managers hold, asked of each resource's own node.
        for (const auto &[key, object] : byKey) {
          const std::string state = object.count("OpState") ? object.at("OpState") : "";
          if (std::string(className) == "VEK.Test" && state != "1" && state != "2")
            found.push_back(object.at("handle") + " stays in OpState " + state);
          const std::string held = heldOpState(requester, className, object.at("handle"));
          if (held != state) found.push_back(object.at("handle") + " is listed " + state + ", its manager holds " + held);
        }
      }
    }
    return found;
  }

  std::string heldOpState(dorv_rmf2v::RMHubRequester &requester, const char *className, const std::string &handle) {
    unsigned v[6];
    if (std::sscanf(handle.c_str(), "%x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return "?";
    zv_resource_handle_t h{};
    h.header = static_cast<uint16_t>(v[0]);
    h.class_id = static_cast<uint16_t>(v[1]);
    for (int i = 0; i < 4; ++i) h.id[i] = v[2 + i];
    std::string node;
    for (const std::string &name : nodes_)
      if (std::strtoull(agents_.nodeId(name).c_str(), nullptr, 16) == ((uint64_t{h.id[0]} << 32) | h.id[1])) node = name;
    dorv_rmf2v::RMRequest ask;
    ask.kind = dorv_rmf2v::RMRequestKind::StartMonitoringResourceAttrs;
    ask.className = className;
    ask.handles = {h};
    ask.ids = {0};  // OpState
    for (const dorv_rmf2v::RMAnswer &a : requester.send(node, ask))
      for (uint32_t i = 0; i < a.values.count(); ++i)
        if (a.values[i].attribute_id == 0) return std::to_string(a.values[i].value.u32);
    return "nothing";
  }

  const uint64_t seed_;
  std::mt19937_64 random_;
  AgentCluster agents_;
  cluster_test::TestCluster &cluster_;
  const std::vector<std::string> &nodes_;
  std::string start_, monitor_, user_;
  std::map<std::string, Tracked> tracked_;  // by handle key
  unsigned next_ = 0;
  std::vector<std::string> story_;
};

std::vector<uint64_t> seeds() {
  const char *one = std::getenv("VEK_FAULT_SEED");
  const char *count = std::getenv("VEK_FAULT_SEEDS");
  const uint64_t first = one ? std::strtoull(one, nullptr, 10) : kSeeds[0];
  if (!one && !count) return {std::begin(kSeeds), std::end(kSeeds)};
  std::vector<uint64_t> all;
  for (uint64_t k = 0; k < (count ? std::strtoull(count, nullptr, 10) : 1); ++k) all.push_back(first + k);
  return all;
}

TEST(FaultSchedule, AcknowledgedChangesSurviveManagerDeathsPartitionsAndRestarts) {
  for (uint64_t seed : seeds()) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with VEK_FAULT_SEED=" + std::to_string(seed) + ")");
    std::printf("fault schedule seed %llu\n", static_cast<unsigned long long>(seed));
    FaultRun run(seed);
    run.run();
    if (::testing::Test::HasFailure()) {
      std::printf("%s\n", run.story().c_str());  // what led there, step by step
      return;
    }
  }
}

}  // namespace
