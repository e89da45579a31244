// Targets of the socket transport from the application, the channels and the legacy keys;
// host names; the portmapper's GETPORT, SET and UNSET against the test portmapper; the ping
// gate.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/testing/TestPortmapper.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/socket/PortMapper.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

using event_testing::Mapping;
using event_testing::TestPortmapper;

// Builds handles from config texts written to the test's own home and compares the targets, texts
// and ports that come out. The fixture runs a portmapper in the test and directs the process-wide
// portmapper port to it, so lookups and registrations made while a handle lives can be read back
// from that object. Some tests go round the handle and pass hand-made targets straight to the
// lookup, comparison and ping functions. A handle that is created must be destroyed before the
// test ends, while the portmapper still answers its unregistration.
class Targets : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    mok_set_portmapper_port(portmapper_.port());
  }
  void TearDown() override {
    // Port 0 leads lookups back to the machine's own portmapper. The setting belongs to the
    // process, so without this a later test would ask a port whose portmapper went away with this
    // fixture.
    mok_set_portmapper_port(0);
    EdHome::TearDown();
  }
  // Mode 0 makes a send handle and 1 a receive handle. Each call overwrites the same /etc/t.conf,
  // so the config of an earlier handle is gone once the next is made.
  mok_handle *handle(const std::string &config, int mode = 0, const char *location = nullptr, int port = 0) {
    write("/etc/t.conf", "BufferEvents=NO\n" + config);
    return mok_create_handle_c("/etc/t.conf", location, port, 0, 2, mode);
  }
  static socket_local_t *local(mok_handle *h) { return socket_local(h->current->info); }
  // Each target as "name host port portmapper".
  static std::vector<std::string> targets(mok_handle *h) {
    std::vector<std::string> out;
    socket_local_t *l = local(h);
    for (int i = 0; i < l->max_targets; ++i) {
      const Target_t *t = l->targets[i];
      // The port is kept in network byte order, hence ntohs before it is printed. Entries are read
      // without a null check: a skipped target must leave no gap in the list.
      out.push_back(std::string(t->name) + " " + t->host + " " + std::to_string(ntohs(t->port)) + " " +
                    std::to_string(t->use_portmapper));
    }
    return out;
  }
  TestPortmapper portmapper_;
};

TEST_F(Targets, FromChannelsLegacyKeysAndTheApplication) {
  // A port other than 0 turns the portmapper off and port 0 turns it on, unless the channel says
  // otherwise. In the legacy case two hosts share one port: the first gets 5529, the second has
  // none left and becomes port 0 with the portmapper. The application's location comes first as
  // yrn_target_01 and also serves a legacy target without a port.
  struct Case {
    const char *name;
    std::string config;
    int mode;
    const char *location;
    int port;
    std::vector<std::string> targets;
  } cases[] = {
      {"channels win over legacy keys",
       "TransportList=t\ntType=SOCKET\ntChannels=c1,c2\nc1ServerLocation=localhost\nc1Port=5001\n"
       "c2ServerLocation=127.0.0.1\nc2Port=5002\nServerLocation=localhost\nServerPort=6000\n",
       0, nullptr, 0, {"c1 localhost 5001 0", "c2 127.0.0.1 5002 0"}},
      {"legacy pairs by position", "TransportList=t\ntType=SOCKET\nServerLocation=localhost,127.0.0.1\nServerPort=5529\n",
       0, nullptr, 0, {"legacy_01 localhost 5529 0", "legacy_02 127.0.0.1 0 1"}},
      {"port 0 without portmapper",
       "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=localhost\ncPort=0\ncPortMapper=NO\n", 0, nullptr,
       0, {"c localhost 0 0"}},
      {"an unreachable send host is skipped",
       "TransportList=t\ntType=SOCKET\ntChannels=c1,c2\nc1ServerLocation=no-such-host.invalid\nc1Port=5001\n"
       "c2ServerLocation=localhost\nc2Port=5002\n",
       0, nullptr, 0, {"c2 localhost 5002 0"}},
      {"a receive target of another host is skipped",
       "TransportList=t\ntType=SOCKET\ntChannels=c1,c2\nc1ServerLocation=192.0.2.1\nc1Port=0\n"
       "c2ServerLocation=localhost\nc2Port=0\n",
       1, nullptr, 0, {"c2 localhost 0 1"}},
      {"ports that are no port are skipped",
       "TransportList=t\ntType=SOCKET\ntChannels=c1,c2,c3\nc1ServerLocation=localhost\nc1Port=70000\n"
       "c2ServerLocation=localhost\nc2Port=12ab\nc3ServerLocation=localhost\nc3Port=5003\n",
       0, nullptr, 0, {"c3 localhost 5003 0"}},
      {"the application's location and port", "TransportList=t\ntType=SOCKET\n", 0, "127.0.0.1", 7000,
       {"yrn_target_01 127.0.0.1 7000 0", "legacy_01 127.0.0.1 0 1"}},
      {"nothing configured: this host through the portmapper", "TransportList=t\ntType=SOCKET\n", 0, nullptr, 0,
       {"yrn_target_01 vm 0 1"}},
  };
  // Zero-filled and offered one byte short, so the name ends in a null even if gethostname cuts
  // it.
  char host[128] = {};
  gethostname(host, sizeof host - 1);
  for (Case &c : cases) {
    mok_handle *h = handle(c.config, c.mode, c.location, c.port);
    ASSERT_NE(h, nullptr) << c.name;
    // The table cannot know the machine's name, so vm between two blanks is exchanged for it: on a
    // host called box, "yrn_target_01 vm 0 1" becomes "yrn_target_01 box 0 1".
    for (std::string &target : c.targets)
      if (target.find(" vm ") != std::string::npos) target.replace(target.find(" vm "), 4, std::string(" ") + host + " ");
    EXPECT_EQ(targets(h), c.targets) << c.name;
    mok_destroy_handle(h);
  }
}

TEST_F(Targets, ChannelPortMapperSettingsAndTheirText) {
  mok_handle *h = handle(
      "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=5001\ncPortMapper=yes\n"
      "cPortMapperName=events\ncPortMapperNumber=200000\ncPortMapperVersion=3\n");
  ASSERT_NE(h, nullptr);
  const Target_t *t = local(h)->targets[0];
  // An explicit yes wins over the port: 5001 alone would have left the portmapper off. Lower case
  // is accepted here.
  EXPECT_EQ(t->use_portmapper, 1);
  EXPECT_EQ(t->kind, TARGET_NUMERIC);
  char *text = printTarget_str(t);
  EXPECT_EQ(std::string(text), "[c] 127.0.0.1 <localhost@127.0.0.1>:5001 1\n --> pm events 200000:3");
  doFree(text);
  // Room enough for any IPv4 address with its port, at most 21 characters and the null.
  char address[32];
  EXPECT_STREQ(targetStr(t, address, sizeof address), "127.0.0.1:5001");
  mok_destroy_handle(h);
}

TEST_F(Targets, HostComparison) {
  Target_t *byName = createTarget_t();
  byName->host = doStrdup("localhost");
  target_resolute(byName);
  EXPECT_EQ(byName->kind, TARGET_NAME);
  EXPECT_EQ(hostcmp("localhost", byName), 0);
  EXPECT_EQ(hostcmp("no-such-host.invalid", byName), 1);
  Target_t *byAddress = createTarget_t();
  byAddress->host = doStrdup("127.0.0.1");
  target_resolute(byAddress);
  EXPECT_EQ(byAddress->kind, TARGET_NUMERIC);
  EXPECT_EQ(hostcmp("localhost", byAddress), 0);
  EXPECT_EQ(determine_type("10.1.2.3"), TARGET_NUMERIC);
  // Three parts count as a name, although inet_aton would take them as a short form of an address.
  EXPECT_EQ(determine_type("10.1.2"), TARGET_NAME);
  destroyTarget_t(byName);
  destroyTarget_t(byAddress);
}

TEST_F(Targets, GetPortAsksTheProgramOfTheTarget) {
  // The two entries have different ports, so the port returned shows which program and version
  // were asked for.
  portmapper_.add({MOK_DEFAULT_PROGRAM, 1, IPPROTO_TCP, 4321});
  portmapper_.add({200000, 3, IPPROTO_TCP, 4322});
  struct Case {
    const char *name;
    long number, version;
    unsigned short port;
  } cases[] = {{"no entry, no number: 100033057 version 1", 0, 0, 4321},
               {"a configured number and version", 200000, 3, 4322},
               {"a number not registered", 300000, 1, 0}};
  for (const Case &c : cases) {
    Target_t target{};
    target.address = htonl(INADDR_LOOPBACK);
    target.pm_number = c.number;
    target.pm_version = c.version;
    EXPECT_EQ(ntohs(mok_get_port_for_target(&target)), c.port) << c.name;
  }
  // Three cases, one call each of procedure 3, GETPORT: no answer was kept from an earlier case
  // and no call was repeated.
  EXPECT_EQ(portmapper_.calls(3), 3u);
}

TEST_F(Targets, BadPortmapperAnswersGiveNoPort) {
  // The right entry is registered, so a result of 0 can only come from the kind of answer.
  portmapper_.add({MOK_DEFAULT_PROGRAM, 1, IPPROTO_TCP, 4321});
  // LATE stands last, so that only the repeated lookup after the loop can meet its delayed answer.
  for (auto answer : {TestPortmapper::Answer::GARBAGE, TestPortmapper::Answer::SILENT,
                      TestPortmapper::Answer::ZERO_PORT, TestPortmapper::Answer::LATE}) {
    portmapper_.answer(answer);
    EXPECT_EQ(mok_get_port(htonl(INADDR_LOOPBACK)), 0) << static_cast<int>(answer);
  }
  portmapper_.answer(TestPortmapper::Answer::NORMAL);  // once the late answer is out of the way
  EXPECT_TRUE(waitFor([] { return ntohs(mok_get_port(htonl(INADDR_LOOPBACK))) == 4321; }));
}

// A receiver registers its port, on 0 the one it was given, and unregisters on destroy.
TEST_F(Targets, ReceiversRegisterWithThePortmapper) {
  struct Case {
    const char *name;
    std::string channel;
    uint32_t program, version;
  } cases[] = {{"the defaults", "", MOK_DEFAULT_PROGRAM, 1},
               {"a configured number and version", "cPortMapperNumber=200000\ncPortMapperVersion=4\n", 200000, 4}};
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    mok_handle *h = handle("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=localhost\ncPort=0\n" +
                               c.channel,
                           1);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr) << c.name;
    // With cPort=0 the system picks the port and the receiver prints it as, say, <40123>; stoi
    // starts after the bracket and stops at the closing one. The null check has to come first, as
    // a failed handle may have printed no number to parse.
    const unsigned port = static_cast<unsigned>(std::stoi(printed.substr(printed.find('<') + 1)));
    // Comparing the whole list also shows that the case before left no entry behind.
    EXPECT_EQ(portmapper_.mappings(), (std::vector<Mapping>{{c.program, c.version, IPPROTO_TCP, port}})) << c.name;
    mok_destroy_handle(h);
    EXPECT_TRUE(portmapper_.mappings().empty()) << c.name;
  }
}

// A receiver whose registration is refused is not counted: with ERROR the handle fails.
TEST_F(Targets, RefusedRegistrationFailsTheReceiver) {
  // The entry has the program, version and protocol a receiver uses by default; that its port
  // differs does not help the receiver.
  portmapper_.add({MOK_DEFAULT_PROGRAM, 1, IPPROTO_TCP, 1});  // taken: SET answers false
  EXPECT_EQ(handle("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=localhost\ncPort=0\n", 1), nullptr);
}

// The machine's own portmapper, when one runs and takes calls.
TEST_F(Targets, MachinePortmapper) {
  mok_set_portmapper_port(0);
  // The low byte of the process id varies the number from 0x2fffff00 to 0x2fffffff, so that test
  // runs side by side seldom claim the same program.
  const unsigned long program = 0x2fffff00UL + static_cast<unsigned long>(getpid() & 0xff);
  if (!mok_pmap_set(program, 1, IPPROTO_TCP, 4999)) GTEST_SKIP() << "no portmapper on port 111 takes registrations";
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(mok_pmap_getport(&at, program, 1, IPPROTO_TCP), 4999);
  // A registration outlives the process that made it, so it has to be taken back here; the lookup
  // after it proves that it is gone.
  EXPECT_EQ(mok_pmap_unset(program, 1), 1);
  EXPECT_EQ(mok_pmap_getport(&at, program, 1, IPPROTO_TCP), 0);
}

TEST_F(Targets, PingGate) {
  mok_handle *h = handle("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=5001\n");
  ASSERT_NE(h, nullptr);
  Target_t unreachable{};
  unreachable.address = inet_addr("192.0.2.1");
  EXPECT_EQ(ping_destination(local(h), &unreachable), 1);  // PingTimeout 0: no ping at all
  // The gate reads these settings from the handle at each call, so changing them takes effect
  // without a new handle.
  h->ping_timeout = 2;
  h->ping_calls = 0;
  EXPECT_EQ(ping_destination(local(h), &unreachable), 0);  // no calls: never reachable
  // Opening a raw socket needs a privilege. This one is only a probe and is closed unused; the
  // checks above need no echo and have already run.
  int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (raw < 0) {
    mok_destroy_handle(h);
    GTEST_SKIP() << "no raw ICMP socket for this process: the echo itself is not tried";
  }
  close(raw);
  h->ping_timeout = 1;
  h->ping_calls = 1;
  Target_t loopback{};
  loopback.address = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(ping_destination(local(h), &loopback), 1);
  EXPECT_GT(ed_ping(htonl(INADDR_LOOPBACK), 1), 0);
  mok_destroy_handle(h);
}

}  // namespace
