/*
 * Turns the words of a dorvctl command line into one verb and runs it. runCommand looks the first
 * word up in the static table from verbs(), parses the rest with that entry's option sets, wraps
 * the result in a Context and calls the entry's run function. The cluster verbs here mostly encode
 * a body with WireWriter, send it as a control request and decode the reply with WireReader in the
 * same field order. The resource, network and exec verbs are reached through resourceVerb, which
 * hands them a ResourceContext instead. Failures leave as CliError, with HubError converted on the
 * way.
 */
#include "platform/cli/internal/Verbs.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>

#include "platform/cli/ClusterHome.h"
#include "platform/cli/internal/Arguments.h"
#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Json.h"
#include "platform/cli/internal/NetworkVerbs.h"
#include "platform/cli/internal/NodeListing.h"
#include "platform/cli/internal/ResourceVerbs.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"

namespace dorv_cli {

using namespace dorv_hub;

namespace {

// Sends a control request; a refusal becomes a CliError with dorvd's reason.
Reply control(HubClient &hub, uint32_t type, std::string body = "",
              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  // The caller still owns the hub afterwards, so the same connection can go on delivering
  // notifications; stopVerb and watchVerb depend on that.
  try {
    return hub.request(CHANNEL_CONTROL, type, std::move(body), timeout);
  } catch (const HubError &e) {
    throw CliError(e.what());
  }
}

// Holds references to the arguments and stream of runCommand, so it must not outlive that call.
// Nothing is cached: home() looks the directory up again on each use, and connect() opens a new
// connection each time.
struct Context {
  const Arguments &args;
  std::ostream &out;

  // An explicit --home wins over the environment variable. A variable that is set but empty counts
  // as unset, so it ends in the error rather than in a home with an empty path.
  ClusterHome home() const {
    if (auto h = args.value("home")) return ClusterHome(*h);
    if (const char *env = std::getenv(HOME_ENV); env && *env) return ClusterHome(env);
    throw CliError("no cluster home: give --home <dir> or set DORV_HOME");
  }
  // Without --node an empty name is passed on, which leaves the choice of node to
  // ClusterHome::connect.
  std::unique_ptr<HubClient> connect() const { return home().connect(args.value("node").value_or("")); }
  bool json() const { return args.flag("json"); }
  // One control request on a connection of its own.
  Reply ask(uint32_t type, std::string body = "",
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    // The temporary connection lives until the end of this full expression, so it stays open for
    // the whole request and closes once the reply is in hand. A verb that needs the connection
    // after the reply must use connect() and control() itself.
    return control(*connect(), type, std::move(body), timeout);
  }
  // Passes the home and the node name along rather than an open connection. home() throws when no
  // directory is given, so a verb run this way needs a cluster home even if it makes no request.
  ResourceContext resource() const { return {args, out, home(), args.value("node").value_or(""), json()}; }
  // A listing as a JSON array or as aligned columns under their heading.
  void list(const std::vector<std::vector<std::string>> &rows, const std::vector<std::string> &json) const;
};

// One row of the verb table. valueOptions are the options followed by a value and flags those that
// stand alone; runCommand adds the common ones. The result of run becomes the result of
// runCommand.
struct Verb {
  const char *name;
  const char *usage;
  const char *summary;
  std::set<std::string> valueOptions;
  std::set<std::string> flags;
  std::function<int(Context &)> run;
};

// Fixed-width lower-case hexadecimal with leading zeros: 0x1f gives 000000000000001f. The buffer
// holds the 16 digits and the terminating null.
std::string hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

// Any value other than the two named cases reads as NO_QUORUM, so an unknown state is never shown
// as having quorum.
const char *quorumName(uint8_t q) {
  switch (q) {
    case HAS_QUORUM: return "HAS_QUORUM";
    case PENDING_QUORUM: return "PENDING_QUORUM";
    default: return "NO_QUORUM";
  }
}

// Prints rows as aligned columns.
void printTable(std::ostream &out, const std::vector<std::vector<std::string>> &rows) {
  // The widths need a full pass of their own, since a later row can widen a column that earlier
  // rows also use. Rows may differ in length; the vector grows to the longest. Widths count bytes,
  // not displayed characters.
  std::vector<size_t> width;
  for (const auto &row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (width.size() <= i) width.push_back(0);
      width[i] = std::max(width[i], row[i].size());
    }
  for (const auto &row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Two spaces part the columns at their widest cell. In a column 5 wide, a 3-byte cell is
      // followed by 5 - 3 + 2 = 4 spaces. The last cell gets no padding, and the loop after this
      // one strips blanks left when the trailing cells are empty.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

// The first row is the heading and appears only in the table form. The json strings must already
// be serialised objects, one per item. The flag is read from args directly because the parameter
// hides the json() method here.
void Context::list(const std::vector<std::vector<std::string>> &rows, const std::vector<std::string> &json) const {
  if (args.flag("json")) {
    out << jsonArray(json) << "\n";
  } else {
    printTable(out, rows);
  }
}

// Builds the whole configuration in memory first, so a bad option throws before home.create is
// reached. Only then is the home made and dorvd started, with a clean-up if the start fails.
int createVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl create --home <dir> --nodes <n> [options]");
  unsigned nodes = static_cast<unsigned>(c.args.number("nodes", 3, 1, 1024));
  std::string outside = c.args.value("outside-node").value_or("");
  // rfind with position 0 can match only at the start, so it is a prefix test: "nodeA" is refused
  // as well as "node4". An empty name means no outside node and skips the check.
  if (!outside.empty() && (!isSafeName(outside) || outside.rfind("node", 0) == 0))
    throw CliError("bad --outside-node name '" + outside + "' (letters, digits, . _ -; not node<N>)");
  std::string name = c.args.value("name").value_or("dorvcluster");
  if (!isSafeName(name)) throw CliError("bad cluster name '" + name + "'");
  ClusterConfig config = makeClusterConfig(name, nodes, outside);
  if (auto v = c.args.value("platform-version")) {
    // The value is checked by parsing it as a one-line cluster configuration, so the option
    // follows the same syntax as the configuration itself. Only the version is taken from the
    // parsed result; the other settings in config stay untouched.
    std::istringstream check("platform_version " + *v);
    try {
      config.platformVersion = parseClusterConfig(check).platformVersion;
    } catch (const ConfigError &) {
      throw CliError("bad --platform-version '" + *v + "' (v.r.m.f)");
    }
  }
  config.restartBackoffMs = static_cast<uint32_t>(c.args.number("restart-backoff-ms", config.restartBackoffMs, 1, 3600000));
  // Must come after the initial back-off is read, which serves as the lower bound here. The
  // default is raised to match: with a default maximum of 60000, --restart-backoff-ms 90000 alone
  // makes both 90000 instead of leaving a maximum below the start value.
  config.restartBackoffMaxMs = static_cast<uint32_t>(
      c.args.number("restart-backoff-max-ms", std::max(config.restartBackoffMaxMs, config.restartBackoffMs),
                    config.restartBackoffMs, 3600000));
  // The lower bound is 0 here, while the time settings around it must be at least 1.
  config.restartCapPerMinute = static_cast<uint32_t>(c.args.number("restart-cap", config.restartCapPerMinute, 0, 1000000));
  config.stopGraceMs = static_cast<uint32_t>(c.args.number("stop-grace-ms", config.stopGraceMs, 1, 3600000));
  config.wqtTimeoutMs = static_cast<uint32_t>(c.args.number("wqt-timeout-ms", config.wqtTimeoutMs, 1, 3600000));
  config.helloTimeoutMs = static_cast<uint32_t>(c.args.number("hello-timeout-ms", config.helloTimeoutMs, 1, 3600000));
  config.nodeNetworks = c.args.flag("node-networks");
  if (auto list = c.args.value("networks")) {
    // A network list without node networks is refused rather than ignored. With node networks but
    // no list, DEFAULT_NETWORK is used, passed through the same parser.
    if (!config.nodeNetworks) throw CliError("--networks needs --node-networks");
    try {
      config.networks = parseNetworkList(*list);
    } catch (const ConfigError &e) {
      throw CliError("bad --networks: " + std::string(e.what()));
    }
  } else if (config.nodeNetworks) {
    config.networks = parseNetworkList(DEFAULT_NETWORK);
  }
  // Runs once the node count, the outside node and the networks are all settled, since it judges
  // the configuration as a whole. ConfigError is turned into CliError here because runCommand
  // converts only HubError.
  try {
    checkNodeAddresses(config);
  } catch (const ConfigError &e) {
    throw CliError("bad --networks: " + std::string(e.what()));
  }
  ClusterHome home = c.home();
  // Stands outside the try below, so an error from create itself removes nothing. The result
  // decides how much is undone later: the whole directory, or just the two files.
  const bool made = home.create(config, c.args.value("daemons"));
  try {
    // findDorvd is called inside the try too, so failing to locate the program undoes the new home
    // just as a failed start does.
    home.startDorvd(findDorvd());
  } catch (const CliError &) {
    // Nothing of a cluster that never ran is kept.
    std::error_code ignored;
    // The error_code overloads keep a failed removal from throwing, which would replace the start
    // error that the rethrow below reports.
    if (made) {
      std::filesystem::remove_all(home.directory(), ignored);
    } else {
      for (const char *name : {CLUSTER_FILE, DAEMONS_FILE}) std::filesystem::remove(home.file(name), ignored);
    }
    throw;
  }
  c.out << "cluster " << name << " started in " << home.directory() << " with " << nodes
        << " node(s)" << (outside.empty() ? "" : " and " + outside + " outside the domain")
        << (config.nodeNetworks ? " on node networks (dorvctl networks)" : "") << "\n";
  return 0;
}

int startVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl start --home <dir>");
  // No configuration is read from the command line; the home must already describe the cluster.
  ClusterHome home = c.home();
  home.startDorvd(findDorvd());
  c.out << "cluster started in " << home.directory() << "\n";
  return 0;
}

int stopVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl stop --home <dir>");
  // The connection is held for the whole verb because its closing is the signal that dorvd has
  // ended; ask() would drop it with the reply. Success is printed only after that, so a following
  // command does not meet a dorvd that is still shutting down.
  auto hub = c.connect();
  control(*hub, CONTROL_SHUTDOWN, "", std::chrono::minutes(10));
  // dorvd ends right after its answer; its end closes the connection.
  while (hub->connected()) hub->nextNotification(CHANNEL_CONTROL, std::chrono::seconds(30));
  c.out << "cluster stopped\n";
  return 0;
}

int infoVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl info [--json]");
  Reply reply = c.ask(CONTROL_CLUSTER_INFO);
  WireReader r(reply.body);
  // The reader moves forward with each call, so these must stay in wire order. Separate
  // declarators are evaluated left to right, unlike the arguments of a function call.
  std::string name = r.str(), version = r.str(), home = r.str();
  int32_t pid = r.i32();
  if (c.json()) {
    c.out << JsonObject().add("cluster", name).add("platform_version", version).add("home", home)
                 .add("dorvd_pid", int64_t{pid}).text() << "\n";
  } else {
    c.out << "cluster " << name << "\nplatform version " << version << "\nhome " << home
          << "\ndorvd pid " << pid << "\n";
  }
  return 0;
}

// Builds the table and the JSON side by side from the decoded listing, and Context::list prints
// one of them.
int nodesVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl nodes [--json]");
  std::vector<std::vector<std::string>> rows{{"NODE", "NUMBER", "ID", "STATE", "DOMAIN", "SIDE", "QUORUM", "TRAFFIC"}};
  std::vector<std::string> json;
  for (const ListedNode &n : decodeNodeListing(c.ask(CONTROL_LIST_NODES).body)) {
    // A drop outranks a delay, so a node with both shows as "dropped". The JSON below keeps the
    // two values apart instead.
    std::string traffic = n.drop ? "dropped" : n.delayMs ? "delay " + std::to_string(n.delayMs) + " ms" : "normal";
    rows.push_back({n.name, std::to_string(n.number), hex16(n.id), n.up ? "up" : "down",
                    n.inDomain ? "yes" : "no (IW)", std::to_string(n.side),
                    n.inDomain ? quorumName(n.quorum) : "-", traffic});
    // The id goes out as a hexadecimal string, since a 64-bit value can lose digits in JSON
    // readers that hold numbers as doubles. Outside the domain the quorum is an empty string here
    // and "-" in the table.
    json.push_back(JsonObject().add("name", n.name).add("number", int64_t{n.number}).add("id", hex16(n.id))
                       .add("state", n.up ? "up" : "down").add("in_domain", n.inDomain)
                       .add("side", int64_t{n.side}).add("quorum", n.inDomain ? quorumName(n.quorum) : "")
                       .add("delay_ms", int64_t{n.delayMs}).add("drop", n.drop).text());
  }
  c.list(rows, json);
  return 0;
}

int daemonsVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl daemons [--json]");
  Reply reply = c.ask(CONTROL_LIST_DAEMONS);
  // The body is a count followed by that many records of seven fields: node, daemon, pid, state,
  // restarts, last exit and reason. The reads in the loop must keep that order, or each later
  // field and record is misread.
  WireReader r(reply.body);
  uint32_t n = r.u32();
  std::vector<std::vector<std::string>> rows{{"NODE", "DAEMON", "PID", "STATE", "RESTARTS", "LAST EXIT", "REASON"}};
  std::vector<std::string> json;
  for (uint32_t i = 0; i < n; ++i) {
    std::string node = r.str(), name = r.str();
    int32_t pid = r.i32();
    std::string state = r.str();
    uint32_t restarts = r.u32();
    std::string lastExit = r.str(), reason = r.str();
    // A pid of 0 means there is no process to show and prints as "-", as do an empty last exit and
    // reason. The JSON passes 0 and the empty strings through unchanged.
    rows.push_back({node, name, pid ? std::to_string(pid) : "-", state, std::to_string(restarts),
                    lastExit.empty() ? "-" : lastExit, reason.empty() ? "-" : reason});
    json.push_back(JsonObject().add("node", node).add("daemon", name).add("pid", int64_t{pid})
                       .add("state", state).add("restarts", int64_t{restarts})
                       .add("last_exit", lastExit).add("reason", reason).text());
  }
  c.list(rows, json);
  return 0;
}

// Makes the run function for the verbs that differ only in request type and closing word. The
// lambda keeps the pointer done, not a copy of its text, so it must be given a string that lasts
// as long as the verb table, such as a literal.
std::function<int(Context &)> nodeVerb(uint32_t type, const char *done) {
  return [type, done](Context &c) {
    c.args.expectPositional(1, 1, "dorvctl <verb> <node>");
    const std::string node = c.home().resolveNode(c.args.positional()[0]);
    // The ten-minute limit replaces the usual 30 seconds, leaving room for the node's daemons to
    // stop or start before dorvd answers. The line below is printed only after that answer.
    c.ask(type, WireWriter().str(node).take(), std::chrono::minutes(10));
    c.out << "node " << node << " " << done << "\n";
    return 0;
  };
}

// Each word is one side. The body is the number of sides, then for each side its number of names
// and the names: "a,b c" is sent as 2, 2, a, b, 1, c, with every name resolved first.
int partitionVerb(Context &c) {
  c.args.expectPositional(1, 64, "dorvctl partition <node,node,...> [<node,...> ...]");
  WireWriter w;
  w.u32(static_cast<uint32_t>(c.args.positional().size()));
  for (const std::string &side : c.args.positional()) {
    // The names are gathered before anything is written for the side, because their count goes
    // ahead of them on the wire. Empty pieces are dropped, so "a,,b" counts as two names.
    std::vector<std::string> names;
    std::stringstream list(side);
    for (std::string n; std::getline(list, n, ',');)
      if (!n.empty()) names.push_back(c.home().resolveNode(n));
    w.u32(static_cast<uint32_t>(names.size()));
    for (const std::string &n : names) w.str(n);
  }
  c.ask(CONTROL_PARTITION, w.take());
  c.out << "partitioned\n";
  return 0;
}

int healVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl heal");
  Reply reply = c.ask(CONTROL_HEAL);
  WireReader r(reply.body);
  // The reply lists nodes as a count and that many names, joined here with commas. A count of 0
  // prints just "healed".
  uint32_t n = r.u32();
  std::string list;
  for (uint32_t i = 0; i < n; ++i) list += (i ? ", " : "") + r.str();
  c.out << "healed" << (n ? "; groups dissolved and daemons restart on " + list : "") << "\n";
  return 0;
}

int trafficVerb(Context &c) {
  c.args.expectPositional(1, 1, "dorvctl traffic <node> [--delay-ms <n>] [--drop]");
  auto delay = static_cast<uint32_t>(c.args.number("delay-ms", 0, 0, 600000));
  bool drop = c.args.flag("drop");
  const std::string node = c.home().resolveNode(c.args.positional()[0]);
  // Delay and drop are both sent each time, so a call replaces the node's earlier setting instead
  // of adding to it. With neither option the body carries 0 and 0, which puts traffic back to
  // normal.
  c.ask(CONTROL_TRAFFIC, WireWriter().str(node).u32(delay).u8(drop ? 1 : 0).take());
  c.out << "group traffic to " << node << ": "
        << (drop ? "dropped" : delay ? "delayed " + std::to_string(delay) + " ms" : "normal") << "\n";
  return 0;
}

int requestVerb(Context &c) {
  const char *usage = "dorvctl request <node> <daemon> stop|force|status|other [--code <n>] [--arg1 <n>] [--arg2 <n>] [--text <text>]";
  c.args.expectPositional(3, 3, usage);
  const auto &p = c.args.positional();
  // 0 marks an unknown word, which works only as long as none of the REQUEST_ constants is 0.
  uint8_t kind = p[2] == "stop" ? REQUEST_STOP_NORMAL : p[2] == "force" ? REQUEST_STOP_FORCE
               : p[2] == "status" ? REQUEST_STATUS : p[2] == "other" ? REQUEST_OTHER : 0;
  if (kind == 0) throw CliError(std::string("usage: ") + usage);
  // The upper bound of 32767 fits a signed 16-bit integer as well as the unsigned field used on
  // the wire.
  auto code = static_cast<uint16_t>(c.args.number("code", 0, 0, 32767));
  auto arg1 = static_cast<uint16_t>(c.args.number("arg1", 0, 0, 32767));
  auto arg2 = static_cast<uint16_t>(c.args.number("arg2", 0, 0, 32767));
  std::string text = c.args.value("text").value_or("");
  // The node name is resolved against the home, while the daemon name goes out as typed.
  Reply reply = c.ask(CONTROL_DAEMON_REQUEST,
                        WireWriter().str(c.home().resolveNode(p[0])).str(p[1]).u8(kind).u16(code).u16(arg1).u16(arg2).str(text).take(),
                        std::chrono::minutes(2));
  // Pieces are printed as they are, with no line break added. The body, when present, holds one
  // more string, which is printed after them and ends the line.
  for (const std::string &piece : reply.pieces) c.out << piece;
  if (!reply.body.empty()) c.out << WireReader(reply.body).str() << "\n";
  return 0;
}

int watchVerb(Context &c) {
  c.args.expectPositional(0, 0, "dorvctl watch [--count <n>]");
  unsigned long count = c.args.number("count", 0, 0, 1000000000);
  // The log lines arrive on the connection that asked for them, so it has to stay open for the
  // whole loop; ask() would not do.
  auto hub = c.connect();
  control(*hub, CONTROL_WATCH_LOG);
  // A count of 0 means no limit. The loop has no increment of its own because frames of other
  // types are skipped by continue and must not count towards the limit.
  for (unsigned long seen = 0; count == 0 || seen < count;) {
    auto frame = hub->nextNotification(CHANNEL_CONTROL, std::nullopt);
    // An empty result means no more notifications will come; the verb then ends normally, even if
    // fewer than count lines were seen.
    if (!frame) break;
    if (frame->type != CONTROL_LOG_LINE) continue;
    // std::endl flushes each line, so a reader on a pipe sees it at once and not when a buffer
    // fills.
    c.out << WireReader(frame->body).str() << std::endl;
    ++seen;
  }
  return 0;
}

// Adapts a verb that takes a ResourceContext to the signature the table needs. The context is
// built when the verb runs, not when the table is made, and is a named local because the verb
// takes a non-const reference.
std::function<int(Context &)> resourceVerb(int (*verb)(ResourceContext &)) {
  return [verb](Context &c) {
    ResourceContext context = c.resource();
    return verb(context);
  };
}

// The table is built once, on the first call, and lasts until the program ends, so references into
// it stay valid. Each entry follows the field order of Verb: name, usage, summary, value options,
// flags, run. An option that a verb reads has to be listed in its entry; home, node and help are
// added by runCommand. Help prints the entries in this order.
const std::vector<Verb> &verbs() {
  static const std::vector<Verb> all = {
      {"create", "create --home <dir> [--nodes <n>] [--outside-node <name>] [--name <cluster>] [--daemons <file>] [--platform-version <v.r.m.f>] [--restart-backoff-ms <n>] [--restart-backoff-max-ms <n>] [--restart-cap <n>] [--stop-grace-ms <n>] [--wqt-timeout-ms <n>] [--hello-timeout-ms <n>] [--node-networks [--networks <a.b.c.d/p>,...]]",
       "create a cluster of n nodes (3 by default) in a new home, optionally with one node outside any domain, and start it; with --node-networks every node gets a network of its own, with one interface per network (198.18.0.0/15 by default)",
       {"nodes", "outside-node", "name", "daemons", "platform-version", "restart-backoff-ms",
        "restart-backoff-max-ms", "restart-cap", "stop-grace-ms", "wqt-timeout-ms", "hello-timeout-ms", "networks"},
       {"node-networks"}, createVerb},
      {"start", "start --home <dir>", "start dorvd for an existing cluster home; every node comes up", {}, {}, startVerb},
      {"stop", "stop --home <dir>", "stop every node's daemons and end dorvd", {}, {}, stopVerb},
      {"info", "info [--json]", "show the cluster's name, platform version, home and dorvd's pid", {}, {"json"}, infoVerb},
      {"nodes", "nodes [--json]", "list the nodes with state, domain, partition side, quorum and traffic faults", {}, {"json"}, nodesVerb},
      {"daemons", "daemons [--json]", "list each node's daemons with pid, state, restarts, last exit and reason", {}, {"json"}, daemonsVerb},
      {"stop-node", "stop-node <node>", "stop a node: its daemons get a normal stop, then it is down", {}, {}, nodeVerb(CONTROL_NODE_STOP, "stopped")},
      {"kill-node", "kill-node <node>", "kill a node: its processes die at once, without a goodbye", {}, {}, nodeVerb(CONTROL_NODE_KILL, "killed")},
      {"start-node", "start-node <node>", "start a node that is down, with its daemons", {}, {}, nodeVerb(CONTROL_NODE_START, "started")},
      {"partition", "partition <node,node,...> [<node,...> ...]", "cut the domain into sides; nodes named on no side form one more side (group traffic only: node networks stay as they are)", {}, {}, partitionVerb},
      {"heal", "heal", "join the sides again; the losing sides' groups dissolve and their daemons restart", {}, {}, healVerb},
      {"traffic", "traffic <node> [--delay-ms <n>] [--drop]", "delay or drop group traffic to a node (no options: normal again)", {"delay-ms"}, {"drop"}, trafficVerb},
      {"request", "request <node> <daemon> stop|force|status|other [--code <n>] [--arg1 <n>] [--arg2 <n>] [--text <text>]",
       "send a daemon a normal or forced stop, a status request or another request, and print its answer",
       {"code", "arg1", "arg2", "text"}, {}, requestVerb},
      {"resources", "resources <class> [--select <s>] [--attrs a,b] [--json]",
       "list the resources of a class with their persistent attributes (all, or the named ones)",
       {"select", "attrs"}, {"json"}, resourceVerb(resourcesVerb)},
      {"define", "define <class> Attr=value ... [--json]",
       "define a resource of a class (arrays as lists: NodeIDs=1,2; handles as six hexadecimal words or <class>:<name>, lists of them parted by ';' or ','; binary values as text or @file)", {}, {"json"}, resourceVerb(defineVerb)},
      {"change", "change <class> <name>|--handle <h>|--select <s> Attr=value ... [--json]",
       "change persistent attributes of a resource named by its Name, handle or a select string (one match); handles as six hexadecimal words or <class>:<name>, lists of them parted by ';' or ',', binary values as text or @file",
       {"handle", "select"}, {"json"},
       resourceVerb(changeVerb)},
      {"undefine", "undefine <class> <name>|--handle <h>|--select <s> [--force] [--json]",
       "undefine a resource (with --force whatever its state)", {"handle", "select"}, {"json", "force"},
       resourceVerb(undefineVerb)},
      {"online", "online <class> <name>|--handle <h>|--select <s> [--on <node>] [--supporting <class>:<name>,...] [--json]",
       "bring a resource online (a floating one on the node given), naming its supporting resources (a fixed one on the node the online runs on)",
       {"handle", "select", "on", "supporting"}, {"json"}, resourceVerb(onlineVerb)},
      {"offline", "offline <class> <name>|--handle <h>|--select <s> [--failed] [--json]", "take a resource offline",
       {"handle", "select"},
       {"json", "failed"}, resourceVerb(offlineVerb)},
      {"reset", "reset <class> <name>|--handle <h>|--select <s> [--json]", "reset a resource", {"handle", "select"},
       {"json"},
       resourceVerb(resetVerb)},
      {"action", "action <class> <action> [<name>|--handle <h>|--select <s>] [Field=value ...] [--json]",
       "run a class action, or a resource action of the resource named; fields take u32:, u64:, i32:, s:, u64s: (a list), h: (a handle) or bin: (text or @file) where the text does not tell",
       {"handle", "select"}, {"json"}, resourceVerb(actionVerb)},
      {"diagnose", "diagnose <engine name>[/vars|/hist|/reqs|/votes|/all] [--json]",
       "show how the master's automation engine sees a group, resource or node by its engine name (or Cluster), with its requests, votes, variables, history or all of them",
       {}, {"json"}, resourceVerb(diagnoseVerb)},
      {"events", "events <class> [--select <s>] [--expression <e>] [--attrs a,b] [--count <n>] [--json]",
       "register for the events of a class's resources (OpState changes by default) and print them as they come",
       {"select", "expression", "attrs", "count"}, {"json"}, resourceVerb(eventsVerb)},
      {"class", "class <class> [--attrs a,b] [--json]", "list the persistent class attributes of a class (all, or the named ones)",
       {"attrs"}, {"json"}, resourceVerb(classVerb)},
      {"change-class", "change-class <class> Attr=value ... [--json]", "set persistent class attributes of a class", {},
       {"json"}, resourceVerb(changeClassVerb)},
      {"watch", "watch [--count <n>]", "print dorvd's event log as it happens (n lines, or until the cluster stops)", {"count"}, {}, watchVerb},
      {"networks", "networks [--json]",
       "list the node networks: each network's block and bridge, the segment namespace, and each node's namespace and interfaces",
       {}, {"json"}, resourceVerb(networksVerb)},
      {"link", "link <node> <interface> up|down|remove|restore [--json]",
       "a link fault on a node's side: lower or raise the interface, remove it (its aliases go with it) or make it anew with its base address",
       {}, {"json"}, resourceVerb(linkVerb)},
      {"exec", "exec <node>|--segment -- <program> [args...]",
       "run a program in a node's network namespace (or the segment's) as the caller, and exit with its status (needs root)",
       {}, {"segment"}, resourceVerb(execVerb)},
      {"watch-arp", "watch-arp <network> [--ip <address>] [--count <n>] [--timeout-ms <n>] [--json]",
       "print the ARP frames on a network's bridge (those of --ip: as sender or target); end after n frames, or fail when the time-out passes first (needs root)",
       {"ip", "count", "timeout-ms"}, {"json"}, resourceVerb(watchArpVerb)},
  };
  return all;
}

// The verb lines come from the table itself, so a new entry shows up here without further change.
void printHelp(std::ostream &out) {
  out << "usage: dorvctl <verb> [--home <dir>] [--node <name>] [options]\n"
         "The cluster home comes from --home or $DORV_HOME; requests are made as a client of\n"
         "--node (by default the first node of the domain that is up).\n\nverbs:\n";
  for (const Verb &v : verbs()) out << "  " << v.name << std::string(12 - std::string(v.name).size(), ' ') << v.summary << "\n";
  out << "\n'dorvctl <verb> --help' describes one verb.\n";
}

}  // namespace

int runCommand(const std::vector<std::string> &words, std::ostream &out) {
  // The empty check must come first, as it guards words[0]. Both cases print the help, but a call
  // without words returns 2 and a request for help returns 0.
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printHelp(out);
    return words.empty() ? 2 : 0;
  }
  for (const Verb &v : verbs()) {
    if (words[0] != v.name) continue;
    // Copies, because the common options are added per call and the table is const.
    std::set<std::string> valueOptions = v.valueOptions, flags = v.flags;
    valueOptions.insert({"home", "node"});
    flags.insert("help");
    Arguments args(std::vector<std::string>(words.begin() + 1, words.end()), valueOptions, flags);
    // Only exec has a use for words after "--", the program to run and its arguments. Other verbs
    // refuse them instead of ignoring them, and this is tested before --help. The std::string
    // makes this a comparison of text and not of pointers.
    if (!args.rest().empty() && std::string(v.name) != "exec")
      throw CliError(std::string("dorvctl ") + v.name + " takes no words after --");
    // Answered before the verb runs, so help needs neither a cluster home nor the right number of
    // positional words.
    if (args.flag("help")) {
      out << "usage: dorvctl " << v.usage << "\n" << v.summary << "\n"
          << "common options: --home <dir> (or $DORV_HOME), --node <name> (act as a client of that node)\n";
      return 0;
    }
    Context context{args, out};
    // Catches what control() does not cover, such as a HubError thrown while connecting or waiting
    // for notifications. A CliError passes through unchanged.
    try {
      return v.run(context);
    } catch (const HubError &e) {
      throw CliError(e.what());
    }
  }
  // Reached only when no entry matched, since a match returns or throws inside the loop.
  throw CliError("unknown verb '" + words[0] + "' (dorvctl --help lists them)");
}

}  // namespace dorv_cli
