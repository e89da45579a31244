/*
 * Runs group scenarios on a three-node agent cluster that also has the VEK.Ombreld daemon, and
 * collects problems instead of stopping at the first. Definitions and requests pass through must()
 * to ctl(), which directs resource commands to an up node. waitFor() takes snapshots with look()
 * and audits each one against the built-in checks and the added rules; finalAudit() closes a
 * scenario. killNode() and startNode() maintain down_, from which upNodes() derives the nodes that
 * are asked and believed.
 */
#include "tests/cluster/AutomationCluster.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {

namespace {

constexpr auto kLook = std::chrono::milliseconds(100);
// The group states that show a problem.
const std::set<unsigned> PROBLEMS = {AutomationCluster::FAILED_OFFLINE, AutomationCluster::STUCK_ONLINE};

// Takes the rest of the first line after the prefix: "resource X\n..." gives "X". A listing that
// starts otherwise, such as an empty one, gives an empty string.
std::string firstHandle(const CommandResult &listing) {
  const std::string prefix = "resource ";
  return listing.out.rfind(prefix, 0) == 0 ? listing.out.substr(prefix.size(), listing.out.find('\n') - prefix.size())
                                           : "";
}

void writeScript(const std::string &path, const std::string &body) {
  // The temporary stream is closed at the end of this statement, so the script is completely
  // written before it becomes executable.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

}  // namespace

AutomationCluster::AutomationCluster(std::vector<std::string> createOptions)
    : agents_(3, std::move(createOptions), "* VEK.Ombreld " + ombreldProgram() + "\n") {
  Agreement settled;
  // Timeouts here become findings and not exceptions, so a constructed object may already have
  // something in findings().
  if (!eventually([&] { return newClusterSettled(cluster(), nodes(), settled); }))
    found("the cluster did not settle: " + statusOfAll(cluster(), nodes()));
  if (!eventually([&] {
        return allServe(cluster(), nodes(), "VEK.Ombreld", {"VEK.ManagedResource", "VEK.TOLVAControl"});
      }))
    found("the daemon's classes were not served");
  // This comes last because it changes VEK.TOLVAControl, one of the classes awaited just above.
  settings({"ResourceRestartTimeOut=2"});
}

// The start scripts put their processes in sessions of their own, so they are ended here by pid
// file. Members are destroyed only after this body, so the cluster's home can still be asked for.
AutomationCluster::~AutomationCluster() {
  for (const std::string &name : applications_) killApplicationProcess(name);
}

CommandResult AutomationCluster::ctl(std::vector<std::string> args) {
  // Only these verbs get a node added; others, such as kill-node, pass through unchanged. A --node
  // given by the caller is kept.
  static const std::set<std::string> kResourceVerbs = {"define", "change", "undefine", "resources", "action",
                                                       "class", "change-class", "online", "offline", "diagnose"};
  const std::set<std::string> up = upNodes();
  if (!args.empty() && kResourceVerbs.count(args.front()) &&
      std::find(args.begin(), args.end(), "--node") == args.end() && !up.empty())
    args.insert(args.end(), {"--node", *up.begin()});
  return agents_.ctl(std::move(args));
}

std::unique_ptr<Running> AutomationCluster::running(std::vector<std::string> args) {
  const std::set<std::string> up = upNodes();
  // --home goes right behind the verb: {"resources", "X"} becomes dorvctl resources --home H X
  // --node N. Unlike ctl(), this adds the node whatever the verb is.
  args.insert(args.begin() + (args.empty() ? 0 : 1), {"--home", cluster().home()});
  if (!up.empty()) args.insert(args.end(), {"--node", *up.begin()});
  args.insert(args.begin(), DORVCTL_PROGRAM);
  return std::make_unique<Running>(std::move(args));
}

void AutomationCluster::found(const std::string &finding) {
  // Audits run at every poll and would meet a lasting problem again and again, so each text is
  // stored once.
  if (std::find(findings_.begin(), findings_.end(), finding) == findings_.end()) findings_.push_back(finding);
}

CommandResult AutomationCluster::must(std::vector<std::string> args) {
  // Passes a copy, because args is still needed for the message below. A failure is recorded and
  // the result returned, so the scenario goes on.
  CommandResult r = ctl(args);
  if (r.status != 0) {
    std::string line = "dorvctl";
    for (const std::string &a : args) line += " " + a;
    found(line + " failed: " + r.out + r.err);
  }
  return r;
}

// Prefers an up node that is not the master and falls back to the master when it is alone. If the
// nodes agree on no master, the first up node is taken.
std::string AutomationCluster::asker() {
  const std::string boss = master();
  for (const std::string &node : upNodes())
    if (node != boss) return node;
  return boss;
}

std::string AutomationCluster::master() {
  std::string named;
  for (const std::string &node : upNodes()) {
    const std::string line = field(status(cluster(), node), "Master Node Name     : ");
    // Cuts the text at the bracket, so "node1 (1)" gives "node1". One up node that names no master
    // or a different one makes the whole answer empty.
    const std::string here = line.substr(0, line.find(" ("));
    if (here.empty() || (!named.empty() && here != named)) return "";
    named = here;
  }
  return named;
}

void AutomationCluster::settings(const std::vector<std::string> &values) {
  std::vector<std::string> args = {"change-class", "VEK.TOLVAControl"};
  args.insert(args.end(), values.begin(), values.end());
  must(args);
  // The change is made through one node, so every up node is polled until it shows the new values.
  const bool read = eventually([&] {
    for (const std::string &node : upNodes()) {
      const std::string text = ctlOn(cluster(), node, {"class", "VEK.TOLVAControl"}).out;
      for (const std::string &value : values) {
        const size_t eq = value.find('=');
        // "ResourceRestartTimeOut=2" is looked for as " ResourceRestartTimeOut = 2" plus a line
        // end. The leading space rules out a longer name with the same ending, and the line end
        // keeps 2 from matching 20.
        if (text.find(" " + value.substr(0, eq) + " = " + value.substr(eq + 1) + "\n") == std::string::npos) return false;
      }
    }
    return true;
  });
  if (!read) found("the settings did not reach every node");
}

void AutomationCluster::defineGroup(const std::string &name) { must({"define", "VEK.ResourceGroup", "Name=" + name}); }

void AutomationCluster::defineFloatingGroup() {
  defineGroup("rg1");
  defineFloatingMember("t", "rg1");
}

std::string AutomationCluster::defineFloatingMember(const std::string &name, const std::string &group,
                                             std::vector<std::string> over) {
  // An empty list means all nodes of the cluster, including those that are down.
  if (over.empty()) over = nodes();
  std::string ids;
  for (const std::string &node : over) ids += (ids.empty() ? "" : ",") + nodeId(node);
  must({"define", "VEK.Test", "Name=" + name, "ResourceType=1", "NodeIDs=" + ids});
  // The constituents carry the same name as the aggregate, so the name alone would be ambiguous;
  // ResourceType == 1 picks the aggregate, whose handle is then used for the membership.
  const std::string aggregate = firstHandle(
      ctl({"resources", "VEK.Test", "--select", "Name == \"" + name + "\" && ResourceType == 1", "--attrs", "Name"}));
  must({"define", "VEK.ManagedResource", "ManagedResource=" + aggregate, "MemberOf=" + group});
  return aggregate;
}

void AutomationCluster::relateGroups(const std::string &source, Kind kind, const std::string &target) {
  must({"define", "VEK.ManagedRelationship", "Name=" + source + "To" + target, "Source=VEK.ResourceGroup:" + source,
        "Target=VEK.ResourceGroup:" + target, "Relationship=" + std::to_string(static_cast<int>(kind))});
}

void AutomationCluster::defineTestMember(const std::string &name, const std::string &node, const std::string &group,
                                         const std::vector<std::string> &attrs) {
  std::vector<std::string> args = {"define", "VEK.Test", "Name=" + name, "NodeIDs=" + nodeId(node)};
  args.insert(args.end(), attrs.begin(), attrs.end());
  must(args);
  must({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:" + name, "MemberOf=" + group});
}

std::string AutomationCluster::applicationPidFile(const std::string &name) {
  return cluster().home() + "/" + name + ".pid";
}

// The three scripts share one pid file: start writes it, monitor reads it and stop removes it.
// With comesUp false, start still exits 0 but leaves no pid, so the monitor goes on exiting 2: a
// start that reports success without the application coming up.
void AutomationCluster::writeApplicationCommands(const std::string &name, bool comesUp) {
  // The start command leaves a process of its own session behind; the monitor looks for it.
  const std::string pid = applicationPidFile(name), prefix = cluster().home() + "/" + name;
  // The redirections keep the background process from holding the start command's streams open.
  // The sleep bounds its life to ten minutes even if nobody stops it.
  writeScript(prefix + "-start.sh",
              comesUp ? "setsid sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > " + pid + "\n" : "exit 0\n");
  writeScript(prefix + "-stop.sh", "[ -f " + pid + " ] && kill $(cat " + pid + ") 2>/dev/null\nrm -f " + pid + "\n");
  // kill -0 sends no signal and only tests that the process exists. A stale pid file therefore
  // leads to exit 2, just as a missing one does.
  writeScript(prefix + "-monitor.sh",
              "[ -f " + pid + " ] && kill -0 $(cat " + pid + ") 2>/dev/null && exit 1\nexit 2\n");
  // Registers the name so that the destructor kills a process left over.
  applications_.insert(name);
}

void AutomationCluster::defineApplicationMember(const std::string &name, const std::string &group, bool comesUp) {
  // The scripts must exist before the resource is defined, as its commands point to them and the
  // monitor has a period of 1.
  writeApplicationCommands(name, comesUp);
  const std::string prefix = cluster().home() + "/" + name;
  must({"define", "VEK.Application", "Name=" + name, "StartCommand=" + prefix + "-start.sh",
        "StopCommand=" + prefix + "-stop.sh", "MonitorCommand=" + prefix + "-monitor.sh", "MonitorCommandPeriod=1",
        "MonitorCommandTimeout=1", "UserName=root", "ResourceType=0", "NodeIDs=" + nodeId("node2")});
  must({"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:" + name, "MemberOf=" + group});
}

void AutomationCluster::defineDependentGroup(bool comesUp) {
  defineGroup("rg2");
  // d is fixed to node2 because defineApplicationMember() places a there, and auditSupported()
  // expects dependent and supporter on one node.
  defineTestMember("d", "node2", "rg2");
  defineApplicationMember("a", "rg2", comesUp);
  must({"define", "VEK.ManagedRelationship", "Name=aOnD", "Source=VEK.Application:a", "Target=VEK.Test:d",
        "Relationship=7"});
}

void AutomationCluster::setNominal(const std::string &group, bool online) {
  // The attribute runs opposite to the flag: online is 0 and offline is 1.
  must({"change", "VEK.ResourceGroup", group, online ? "NominalState=0" : "NominalState=1"});
}

CommandResult AutomationCluster::submit(const std::string &group, Request action) {
  // Naming the node here keeps ctl() from adding the first up node, so the request enters through
  // a node other than the master when there is one.
  return must({"action", "VEK.ResourceGroup", "SubmitRequest", group, "Priority=1",
               "Action=" + std::to_string(static_cast<int>(action)), "Source=Operator", "Nodes=u64s:", "UserID=s:",
               "Comments=s:scenario", "--node", asker()});
}

int AutomationCluster::applicationProcess(const std::string &name) {
  std::ifstream in(applicationPidFile(name));
  int pid = 0;
  // Gives 0 for a missing file, an unreadable number or a dead process. The check for a positive
  // pid matters because kill() with 0 or a negative number addresses process groups.
  return (in >> pid) && pid > 0 && ::kill(pid, 0) == 0 ? pid : 0;
}

// The pid file stays behind, so the monitor sees a dead process, as after a crash, and not an
// orderly stop.
bool AutomationCluster::killApplicationProcess(const std::string &name) {
  const int pid = applicationProcess(name);
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

void AutomationCluster::forceState(const std::string &handle, unsigned state) {
  // Selects by handle, since the constituents of a floating resource share one name.
  must({"change", "VEK.Test", "--handle", handle, "ForceOpState=" + std::to_string(state)});
}

// Skips the aggregate and takes the first constituent of that name; 0 means none was listed.
unsigned Snapshot::state(const std::string &name) const {
  for (const ListedResource &r : resources)
    if (r.name == name && !r.floating) return r.state;
  return 0;
}

unsigned Snapshot::group(const std::string &name) const {
  const auto found = groups.find(name);
  return found == groups.end() ? 0 : found->second;
}

std::string Snapshot::onlineNodeOf(const std::string &name, std::string *handle) const {
  // A row for a node that is down does not count as online, even if the listing still shows it so.
  // The handle is written only when a node is found.
  for (const ListedResource &r : resources)
    if (r.name == name && !r.floating && r.state == AutomationCluster::ONLINE && up.count(r.node)) {
      if (handle) *handle = r.handle;
      return r.node;
    }
  return "";
}

std::string Snapshot::text() const {
  std::string all;
  for (const auto &[name, state] : groups) all += name + "=" + std::to_string(state) + " ";
  for (const ListedResource &r : resources)
    if (!r.floating) all += r.name + "@" + r.node + "=" + std::to_string(r.state) + " ";
  return all;
}

// The snapshot is put together from three listings made one after another, so its parts can be a
// moment apart.
Snapshot AutomationCluster::look() {
  Snapshot seen;
  seen.up = upNodes();
  const CommandResult r = ctl({"resources", "VEK.ResourceGroup", "--json", "--attrs", "Name,OpState"});
  // Rows without a name or state are left out, which also keeps std::stoul from throwing on empty
  // text; group() then gives 0 for them.
  for (auto &group : parseListing(r.out))
    if (!group["Name"].empty() && !group["OpState"].empty()) seen.groups[group["Name"]] = std::stoul(group["OpState"]);
  for (const char *className : {AgentCluster::TEST_CLASS, AgentCluster::APPLICATION_CLASS})
    for (ListedResource &row : listed(className)) seen.resources.push_back(std::move(row));
  // Kept so that finalAudit() can say what the last poll saw.
  last_ = seen;
  return seen;
}

std::string AutomationCluster::nodeOfId(const std::string &decimalId) const {
  // The listing has ids in decimal while nodeId() gives hexadecimal, so 0x1f is compared as "31".
  for (const std::string &node : nodes())
    if (std::to_string(std::stoull(nodeId(node), nullptr, 16)) == decimalId) return node;
  return "";
}

std::vector<ListedResource> AutomationCluster::listed(const std::string &className) {
  std::vector<ListedResource> rows;
  const CommandResult r = ctl({"resources", className, "--json", "--attrs", "Name,OpState,NodeIDs,ResourceType"});
  for (auto &object : parseListing(r.out)) {
    ListedResource row;
    row.handle = object["handle"];
    row.name = object["Name"];
    row.floating = object["ResourceType"] == "1";
    // An aggregate can name several nodes, so its node is left empty.
    if (!row.floating) row.node = nodeOfId(object["NodeIDs"]);
    row.state = object["OpState"].empty() ? 0 : static_cast<unsigned>(std::stoul(object["OpState"]));
    rows.push_back(row);
  }
  return rows;
}

std::set<std::string> AutomationCluster::upNodes() {
  std::set<std::string> up;
  for (const std::string &node : nodes())
    if (!down_.count(node)) up.insert(node);
  return up;
}

void AutomationCluster::killNode(const std::string &node) {
  must({"kill-node", node});
  // From here on the node is no longer asked, and its rows no longer count as online.
  down_.insert(node);
}

void AutomationCluster::startNode(const std::string &node) {
  must({"start-node", node});
  // The node counts as up as soon as the command returns; there is no wait for its managers to
  // serve.
  down_.erase(node);
}

std::string AutomationCluster::trace(const std::string &node) { return ombreldTrace(cluster(), node); }

CommandResult AutomationCluster::diagnose(const std::string &name) { return ctl({"diagnose", name, "--node", asker()}); }

void AutomationCluster::auditApart(const std::string &a, const std::string &b) {
  // Names are captured by value because the rule runs in later audits, after the arguments are
  // gone. The test for empty is needed since two offline resources both give "" and would compare
  // equal.
  addRule([a, b](const Snapshot &s) {
    const std::string on = s.onlineNodeOf(a);
    return !on.empty() && on == s.onlineNodeOf(b) ? a + " and " + b + " online together on " + on : "";
  });
}

void AutomationCluster::auditSupported(const std::string &dependent, const std::string &supporter) {
  addRule([dependent, supporter](const Snapshot &s) {
    const std::string on = s.onlineNodeOf(dependent);
    // A dependent that is offline breaks nothing; one online on node1 with its supporter online
    // only on node2 does.
    return !on.empty() && s.onlineNodeOf(supporter) != on ? dependent + " online on " + on + " without " + supporter : "";
  });
}

void AutomationCluster::audit(const Snapshot &seen) {
  std::map<std::string, std::set<std::string>> onlineOn;  // constituents online by name
  std::set<std::string> floating;
  for (const ListedResource &row : seen.resources) {
    if (row.floating) floating.insert(row.name);
    else if (row.state == ONLINE && seen.up.count(row.node)) onlineOn[row.name].insert(row.node);
  }
  // Checked after all rows are read, because a constituent may be listed before the aggregate that
  // marks its name as floating.
  for (const std::string &name : floating)
    if (onlineOn[name].size() > 1) {
      std::string where;
      for (const std::string &node : onlineOn[name]) where += " " + node;
      found("floating " + name + " online on" + where);
    }
  for (const DaemonRow &d : cluster().daemons())
    if (d.restarts != 0) found(d.node + "/" + d.name + " restarted: " + d.reason);
  for (const auto &rule : rules_) {
    const std::string broken = rule(seen);
    if (!broken.empty()) found(broken);
  }
}

bool AutomationCluster::waitFor(const std::function<bool(const Snapshot &)> &holds, std::chrono::milliseconds bound) {
  for (auto end = std::chrono::steady_clock::now() + bound;;) {
    const Snapshot seen = look();
    // The audit comes before the condition, so the snapshot that ends the wait is checked too. The
    // deadline is looked at last, which gives even a bound of zero one full look.
    audit(seen);
    if (holds(seen)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kLook);
  }
}

void AutomationCluster::watchFor(std::chrono::milliseconds span) {
  // A condition that never holds keeps the polling going for the whole span; only the audits
  // matter, so the result is dropped.
  waitFor([](const Snapshot &) { return false; }, span);
}

void AutomationCluster::finalAudit(const std::map<std::string, unsigned> &wanted) {
  // A group is settled when it has the wanted state or openly shows one from PROBLEMS. An unlisted
  // group reads as 0, for example " rg1=0 (asked 1)".
  auto unmet = [&](const Snapshot &seen) {
    std::string groups;
    for (const auto &[group, state] : wanted)
      if (seen.group(group) != state && !PROBLEMS.count(seen.group(group)))
        groups += " " + group + "=" + std::to_string(seen.group(group)) + " (asked " + std::to_string(state) + ")";
    return groups;
  };
  if (!waitFor([&](const Snapshot &seen) { return unmet(seen).empty(); }, std::chrono::seconds(20)))
    found("requests neither met nor shown as a problem:" + unmet(last_));
  const std::set<std::string> up = upNodes();
  const std::vector<std::string> upList(up.begin(), up.end());
  Agreement agreed;
  // Only up nodes are compared, and their number is passed as the expected size, so nodes killed
  // in the scenario do not prevent agreement.
  if (!eventually([&] { return agreeInConfig(cluster(), upList, static_cast<int>(upList.size()), agreed); },
                  std::chrono::seconds(20)))
    found("the up nodes do not agree on the configuration version: " + statusOfAll(cluster(), upList));
}

void AutomationCluster::hook(const std::string &className, dorv_wqt::WqtHookMode mode, uint32_t value) {
  if (!hooks_) hooks_ = std::make_unique<WqtHooks>(cluster());
  const std::string line = "wqt: test hook " + std::to_string(mode) + " for class " + className;
  // The log keeps lines of earlier hooks, so the count is taken before setting: with one such line
  // present, a second must appear. Counted afterwards, a quick dorvd could already have written it
  // and the wait would fail.
  const size_t before = occurrences(readFile(cluster().home() + "/dorvd.log"), line);
  hooks_->set(className, mode, value);
  if (!eventually([&] { return occurrences(readFile(cluster().home() + "/dorvd.log"), line) > before; }, std::chrono::seconds(10)))
    found("dorvd did not take the test hook for " + className);
}

// One finding per line, in the order they were first met; an empty string means there were none.
std::string AutomationCluster::findings() const {
  std::string all;
  for (const std::string &f : findings_) all += f + "\n";
  return all;
}

}  // namespace cluster_test
