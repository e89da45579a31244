// A daemon for the cluster tests: runs the subsystem controller's request loop and does
// what its arguments and requests say.
//
//   hub_test_daemon [--exit-once <status>] [--abort-once] [--exit-always <status>] [--abort-always]
//                   [--ignore-stop]
//
// "--...-once" behaves so on the first start on a node only (a marker file in the node
// root remembers it); the next start runs normally. "--ignore-stop" makes a daemon slow to
// stop: it ignores a normal stop and runs on until the controller kills it when the stop
// grace ends. Other requests:
//   1 <text>   answer the text
//   2 <n>      answer n bytes ('a'..'z' repeated), in pieces
//   3 <status> exit with that status
//   4          abort
//   5          answer "<node root>|<cluster>|<node number>|<node id>|<program>"
// With "--join <group> [--time-limit <seconds>]" it is also a member of the group
// (TestMember.h), and:
//   6          answer the member's report
//   7 <text>   propose an n-phase provider message; answer the return code's name
//   8 <text>   propose a one-phase provider message
//   9 <text>   propose a state value (one phase)
//   10 <id>    expel the provider with deactivation "EXPEL"
//   11         say goodbye
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>

#include "platform/base/NodePath.h"
#include "platform/gs/GsTypes.h"
#include "platform/hubclient/DaemonRequestLoop.h"
#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "tests/cluster/TestMember.h"

using namespace dorv_hub;

namespace {

class TestDaemon : public DaemonRequestHandler {
 public:
  TestDaemon(HubClient &hub, DaemonRequestLoop &loop, cluster_test::TestMember *member, bool ignoreStop)
      : hub_(hub), loop_(loop), member_(member), ignoreStop_(ignoreStop) {}
  void stopNormal() override {
    if (!ignoreStop_) std::exit(0);
  }
  std::string getStatus() override {
    const HubIdentity &id = hub_.identity();
    return "test daemon " + id.program + " on " + id.node + " in cluster " + id.clusterName;
  }
  int otherRequest(int16_t code, int16_t, int16_t, const void *text, int length) override {
    std::string arg(static_cast<const char *>(text), static_cast<size_t>(length));
    switch (code) {
      case 1:
        loop_.inform(arg);
        break;
      case 2: {
        std::string big(std::strtoul(arg.c_str(), nullptr, 10), ' ');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
        loop_.inform(big);
        break;
      }
      case 3:
        std::exit(std::atoi(arg.c_str()));
      case 4:
        std::abort();
      case 5: {
        const HubIdentity &id = hub_.identity();
        loop_.informPrintf("%s|%s|%u|%s|%s", dorv_base::node_root().c_str(), id.clusterName.c_str(),
                           id.nodeNumber, std::getenv(NODE_ID_ENV), id.program.c_str());
        break;
      }
      default:
        if (member_) memberRequest(code, arg);
        break;
    }
    return 0;
  }

 private:
  void memberRequest(int16_t code, const std::string &arg) {
    int32_t rc = dorv_gscl_V1::HA_GS_OK;
    switch (code) {
      case 6: loop_.inform(member_->report()); return;
      case 7: rc = member_->sendMessage(arg, false); break;
      case 8: rc = member_->sendMessage(arg, true); break;
      case 9: rc = member_->changeState(arg); break;
      case 10: rc = member_->expel(static_cast<uint32_t>(std::strtoul(arg.c_str(), nullptr, 10))); break;
      case 11: rc = member_->goodbye(); break;
      default: return;
    }
    loop_.inform(dorv_gscl_V1::ha_gs_rc_name(rc));
  }

  HubClient &hub_;
  DaemonRequestLoop &loop_;
  cluster_test::TestMember *member_;
  bool ignoreStop_;
};

// True the first time it is asked on this node (for this daemon).
bool firstStart() {
  std::string marker = dorv_base::node_path("/started-" + std::string(std::getenv(PROGRAM_ENV)));
  if (std::ifstream(marker)) return false;
  std::ofstream(marker) << "started\n";
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // the aborts of the restart tests leave no core files
  std::string group;
  uint32_t timeLimit = 10;
  bool ignoreStop = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--join" && i + 1 < argc) group = argv[++i];
    if (a == "--ignore-stop") ignoreStop = true;
    if (a == "--time-limit" && i + 1 < argc) timeLimit = static_cast<uint32_t>(std::atoi(argv[++i]));
    bool once = a.size() > 5 && a.compare(a.size() - 5, 5, "-once") == 0;
    if (once && !firstStart()) continue;
    if ((a == "--exit-once" || a == "--exit-always") && i + 1 < argc) return std::atoi(argv[++i]);
    if (a == "--abort-once" || a == "--abort-always") std::abort();
  }
  try {
    auto hub = HubClient::connectFromEnvironment();
    DaemonRequestLoop loop(*hub);
    std::unique_ptr<cluster_test::TestMember> member;
    if (!group.empty()) member = std::make_unique<cluster_test::TestMember>(group, timeLimit, hub->identity().nodeNumber);
    TestDaemon daemon(*hub, loop, member.get(), ignoreStop);
    loop.run(daemon);
  } catch (const std::exception &e) {
    std::cerr << "hub_test_daemon: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
