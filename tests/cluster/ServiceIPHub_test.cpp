// Service IP addresses through dorvd, driven with dorvctl, on 3 nodes with node networks
// (net0 198.18.0.0/15 on eth0, net1 203.0.113.0/24 on eth1; skipped with the reason where
// they cannot be made): the class's SupportingClasses through WQT, a floating address whose
// constituents come online on node1 and then node2, each time announced by two gratuitous
// ARP requests that move node3's traffic at once, an address placed on the interface named
// with the online, the watch after a link fault, the base-address rule of every node, a
// killed node's aliases, and the machine's network untouched. Without node networks the
// class is defined, changed and undefined, and an online says why it cannot be.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "platform/base/States.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/wqt/RMACRequests.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/NodeNetworkScenario.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using cluster_test::CommandResult;
using cluster_test::readFile;
using cluster_test::Running;
using cluster_test::TestCluster;
using namespace std::chrono_literals;

const std::optional<std::string> kUnavailable = dorv_net_test::nodeNetworksUnavailable();
const std::string kTessik = std::string("* tessik ") + TESSIKD_PROGRAM + "\n";

class ServiceIPCluster : public ::testing::Test {
 protected:
  void start(std::vector<std::string> options) {
    machine_ = cluster_test::machineNetwork();
    cluster_ = std::make_unique<TestCluster>(3, kTessik, std::move(options));
    for (int n = 1; n <= 3; ++n) {
      const std::string line =
          "resource manager node" + std::to_string(n) + "/tessik serves VEK.Application VEK.ServiceIP\n";
      ASSERT_TRUE(cluster_->waitUntil(
          [&] { return readFile(cluster_->home() + "/dorvd.log").find(line) != std::string::npos; }));
    }
    session_ = std::make_unique<RMACSessionV1>(std::make_unique<dorv_wqt::WqtHubTransport>(
        dorv_hub::HubClient::connectAsClient(cluster_->socketPath(), "node1", "service-ip")));
    session_->startDispatchThread();
  }
  void TearDown() override {
    if (!cluster_) return;
    session_.reset();
    cluster_.reset();
    EXPECT_EQ(cluster_test::machineNetwork(), machine_) << "the machine's network changed";
  }
  // Runs dorvctl; a failure fails the test.
  std::string ctl(std::vector<std::string> args) {
    CommandResult r = cluster_->ctl(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.out;
  }
  std::vector<std::string> ctlCommand(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--home", cluster_->home()});
    args.insert(args.begin(), DORVCTL_PROGRAM);
    return args;
  }
  // The "address <label> <a.b.c.d>/<prefix>" lines of a node.
  std::string addresses(const std::string &node) { return ctl({"exec", node, "--", NET_PROBE_PROGRAM, "addresses"}); }
  // The `expected` constituents of a floating service IP by node id ("0x..."), as --handle
  // takes them.
  std::map<std::string, std::string> constituents(const std::string &name, uint32_t expected) {
    const std::string select = "Name == \"" + name + "\" && ResourceType == 0";
    EXPECT_TRUE(wqt_test::waitReported(*session_, "VEK.ServiceIP", select.c_str(), expected));
    char *names[] = {const_cast<char *>("NodeIDs")};
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(mc_query_p_select_bp_1(session_.get(), &rows, &count, "VEK.ServiceIP", select.c_str(), names, 1), 0);
    std::map<std::string, std::string> handles;
    for (uint32_t i = 0; i < count; ++i) {
      const zv_resource_handle_t &h = rows[i].mc_rsrc_hndl;
      char node[32], text[96];
      std::snprintf(node, sizeof node, "0x%016llx",
                    static_cast<unsigned long long>(rows[i].mc_attrs[0].mc_at_value.array->elements[0].u64));
      std::snprintf(text, sizeof text, "0x%x 0x%x 0x%x 0x%x 0x%x 0x%x", h.header, h.class_id, h.id[0], h.id[1], h.id[2],
                    h.id[3]);
      handles[node] = text;
    }
    mc_free_response_1(rows);
    return handles;
  }
  // The two announcements of `address` that `online` makes, as watch-arp prints them.
  std::vector<std::string> announcements(const std::string &address, const std::vector<std::string> &online) {
    Running watch(ctlCommand({"watch-arp", "net0", "--ip", address, "--count", "2", "--json"}));
    EXPECT_EQ(watch.line(), "watching net0");
    ctl(online);
    std::vector<std::string> frames = {watch.line(), watch.line()};
    EXPECT_EQ(watch.status(), 0);
    return frames;
  }
  // A datagram from node3 to the address: the text the receiving node's probe got.
  std::string datagramTo(const std::string &address, const std::string &receiver) {
    Running receive(ctlCommand({"exec", receiver, "--", NET_PROBE_PROGRAM, "receive", address}));
    const std::string port = receive.line();
    EXPECT_EQ(port.rfind("port ", 0), 0u) << port;
    ctl({"exec", "node3", "--", NET_PROBE_PROGRAM, "send", address, port.substr(5), "to-" + receiver});
    return receive.line();
  }

  std::string machine_;
  std::unique_ptr<TestCluster> cluster_;
  std::unique_ptr<RMACSessionV1> session_;
};

class ServiceIPHub : public ServiceIPCluster {
 protected:
  void SetUp() override {
    if (kUnavailable) GTEST_SKIP() << *kUnavailable;
    ASSERT_NO_FATAL_FAILURE(start({"--node-networks", "--networks", "198.18.0.0/15,203.0.113.0/24"}));
  }
};

// The daemon's member-class query reads the class attributes by name.
TEST_F(ServiceIPHub, TheClassTellsItsSupportingClassesThroughWqt) {
  auto query = [&](std::vector<std::string> names) {
    std::vector<char *> pointers;
    for (std::string &n : names) pointers.push_back(n.data());
    RMACQueryPersistentClassAttrsRequestV1 request("VEK.ServiceIP", pointers.data(),
                                                   static_cast<uint32_t>(pointers.size()));
    wqt_test::Kept<RMACQueryResourceClassResponseV1, mc_class_query_rsp_1_t> answer;
    EXPECT_EQ(session_->submitRequest(&request, &answer), 0);
    std::map<std::string, std::string> found;
    for (const mc_class_query_rsp_1_t &record : answer.records) {
      if (record.mc_error.mc_errnum != 0) continue;  // the manager's schema not learned yet
      for (uint32_t i = 0; i < record.mc_attr_count; ++i) {
        const mc_attribute_t &a = record.mc_attrs[i];
        std::string value;
        if (a.mc_at_dtype == ZV_UINT32) value = std::to_string(a.mc_at_value.u32);
        if (a.mc_at_dtype == ZV_CHAR_PTR_ARRAY) value = a.mc_at_value.array->elements[0].text;
        if (a.mc_at_dtype == ZV_SD_PTR_ARRAY) {
          const zv_array_t &values = *a.mc_at_value.array;
          value = std::to_string(values.element_count);
          for (uint32_t k = 0; k < values.element_count; ++k)
            value += std::string(" ") + values.elements[k].sd->elements[0].value.text + " " +
                     std::to_string(values.elements[k].sd->elements[1].value.u32);
        }
        found[a.mc_at_name ? a.mc_at_name : "?"] = value;
      }
    }
    return found;
  };
  // dorvd learns the class attributes from the schema the manager reports after it announced
  // its classes.
  std::map<std::string, std::string> named;
  EXPECT_TRUE(cluster_->waitUntil([&] { return !(named = query({"SupportingClasses"})).empty(); },
                                  std::chrono::seconds(20), std::chrono::milliseconds(50)));
  EXPECT_EQ(named, (std::map<std::string, std::string>{{"SupportingClasses", "1 VEK.NetworkInterface 1"}}));
  const std::map<std::string, std::string> all = query({});
  EXPECT_EQ(all, (std::map<std::string, std::string>{{"Variety", "1"},
                                                     {"ClassStartSequence", "VEK.NetworkInterface"},
                                                     {"SupportingClasses", "1 VEK.NetworkInterface 1"},
                                                     {"ControlTimeout", "2"},
                                                     {"ControlRetryCount", "1"}}));
}

TEST_F(ServiceIPHub, AFloatingAddressMovesBetweenNodesAnnouncedByGratuitousArp) {
  const std::string address = "198.18.0.100";
  const std::string defined = ctl({"define", "VEK.ServiceIP", "Name=vip", "IPAddress=" + address, "ResourceType=1",
                                   "NodeIDs=" + cluster_->nodeId("node1") + "," + cluster_->nodeId("node2")});
  const std::string vip = defined.substr(defined.find("0x"), defined.size() - defined.find("0x") - 1);
  const std::map<std::string, std::string> on = constituents("vip", 2);
  ASSERT_EQ(on.size(), 2u);
  const std::string node1 = on.at(cluster_->nodeId("node1")), node2 = on.at(cluster_->nodeId("node2"));
  // The floating resource itself holds no address.
  CommandResult floating = cluster_->ctl({"online", "VEK.ServiceIP", "--handle", vip, "--on", "node1"});
  EXPECT_EQ(floating.status, 1);
  EXPECT_NE(floating.err.find("3186-014"), std::string::npos) << floating.err;

  auto expectAnnounced = [&](const std::vector<std::string> &frames, const std::string &mac) {
    for (const std::string &frame : frames)
      EXPECT_EQ(frame.rfind("{\"operation\":\"request\",\"sender_mac\":\"" + mac + "\",\"sender_ip\":\"" + address +
                                "\",\"target_mac\":\"00:00:00:00:00:00\",\"target_ip\":\"" + address + "\"",
                            0),
                0u)
          << frame;
  };
  expectAnnounced(announcements(address, {"online", "VEK.ServiceIP", "--handle", node1}), "02:44:00:00:00:01");
  EXPECT_NE(addresses("node1").find("address eth0:0 " + address + "/15\n"), std::string::npos) << addresses("node1");
  EXPECT_EQ(datagramTo(address, "node1"), "received to-node1");

  ctl({"offline", "VEK.ServiceIP", "--handle", node1});
  EXPECT_EQ(addresses("node1").find(address), std::string::npos);
  expectAnnounced(announcements(address, {"online", "VEK.ServiceIP", "--handle", node2}), "02:44:00:00:00:02");
  // node3 sends to node2 at once: its neighbour entry followed the announcement.
  EXPECT_EQ(datagramTo(address, "node2"), "received to-node2");

  const std::string listed = ctl({"resources", "VEK.ServiceIP", "--attrs", "Name,IPAddress,OpState", "--select",
                                  "ResourceType == 0 && OpState == 1"});
  EXPECT_NE(listed.find("IPAddress = " + address), std::string::npos) << listed;
  EXPECT_EQ(ctl({"reset", "VEK.ServiceIP", "--handle", node2}), "VEK.ServiceIP " + node2 + " reset\n");
  CommandResult kept = cluster_->ctl({"undefine", "VEK.ServiceIP", "--handle", vip});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("3186-024 The resource \"vip\" cannot be deleted because it is online."), std::string::npos)
      << kept.err;
  ctl({"undefine", "VEK.ServiceIP", "--handle", vip, "--force"});
}

TEST_F(ServiceIPHub, TheInterfacesOfANodeDecideWhereAnAddressGoesAndWhetherItStays) {
  const std::string node2 = cluster_->nodeId("node2");
  // The interface named with the online, though the address is in eth0's subnet.
  ctl({"define", "VEK.ServiceIP", "Name=named", "IPAddress=198.18.0.101", "ResourceType=0", "NodeIDs=" + node2});
  ctl({"define", "VEK.ServiceIP", "Name=bysubnet", "IPAddress=198.18.0.102", "ResourceType=0", "NodeIDs=" + node2});
  ctl({"online", "VEK.ServiceIP", "bysubnet"});
  ctl({"online", "VEK.ServiceIP", "named", "--supporting", "VEK.NetworkInterface:eth1"});
  const std::string placed = addresses("node2");
  EXPECT_NE(placed.find("address eth1:0 198.18.0.101/24\n"), std::string::npos) << placed;
  EXPECT_NE(placed.find("address eth0:0 198.18.0.102/15\n"), std::string::npos) << placed;

  // A link that goes down: offline at the next check, and the alias removed.
  wqt_test::EventRecorder events;
  char *name = const_cast<char *>("Name");
  RMACEventRegSelectRequestV1 reg(0, "VEK.ServiceIP", "Name == \"bysubnet\"", &name, 1, "OpState != OpState@P", nullptr,
                                  &events);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session_->submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.at(0).mc_error.mc_errnum, 0u);
  ctl({"link", "node2", "eth0", "down"});
  std::vector<wqt_test::SeenEvent> seen = events.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].numbers.at("OpState"), uint64_t{WQT_OPSTATE_OFFLINE});
  const std::string after = addresses("node2");
  EXPECT_EQ(after.find("198.18.0.102"), std::string::npos) << after;
  EXPECT_NE(after.find("address eth0 198.18.0.2/15\n"), std::string::npos) << "the base address stays: " << after;
  ctl({"link", "node2", "eth0", "up"});

  // An address that is a base address of any node is refused before any node changes.
  for (const char *type : {"ResourceType=0", "ResourceType=1"}) {
    CommandResult refused = cluster_->ctl(
        {"define", "VEK.ServiceIP", "Name=base", "IPAddress=198.18.0.3", type, "NodeIDs=" + cluster_->nodeId("node1")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("3186-023"), std::string::npos) << refused.err;
  }
  EXPECT_EQ(ctl({"resources", "VEK.ServiceIP", "--select", "Name == \"base\""}), "");

  // A killed node takes its aliases with it; its network comes back without them.
  ctl({"kill-node", "node2"});
  ctl({"start-node", "node2"});
  const std::string back = addresses("node2");
  EXPECT_EQ(back.find("198.18.0.101"), std::string::npos) << back;
  EXPECT_NE(back.find("address eth1 203.0.113.2/24\n"), std::string::npos) << back;
}

class ServiceIPSharedNetwork : public ServiceIPCluster {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start({})); }
};

TEST_F(ServiceIPSharedNetwork, TheClassIsDefinedButNoAddressGoesOnline) {
  for (const auto &[args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"define", "VEK.ServiceIP", "Name=bad", "IPAddress=10.1.2.300"},
            "3186-013 The specified IP address \"10.1.2.300\""},
           {{"define", "VEK.ServiceIP", "Name=bad", "IPAddress=10.9.0.1", "NetMask=255.0.255.0"}, "3186-012"},
           {{"define", "VEK.ServiceIP", "Name=bad", "IPAddress=10.9.0.1", "ProtectionMode=3"}, "3186-020"},
           {{"define", "VEK.ServiceIP", "Name=bad"}, "2650-024"},
       }) {
    CommandResult r = cluster_->ctl(args);
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  ctl({"define", "VEK.ServiceIP", "Name=ip", "IPAddress=10.9.0.1", "ResourceType=0",
       "NodeIDs=" + cluster_->nodeId("node2")});
  ctl({"change", "VEK.ServiceIP", "ip", "NetMask=255.255.0.0"});
  CommandResult bad = cluster_->ctl({"change", "VEK.ServiceIP", "ip", "IPAddress=0.0.0.0"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("3186-013"), std::string::npos) << bad.err;
  CommandResult online = cluster_->ctl({"online", "VEK.ServiceIP", "ip"});
  EXPECT_EQ(online.status, 1);
  EXPECT_NE(online.err.find("shares the machine's network"), std::string::npos) << online.err;
  ctl({"undefine", "VEK.ServiceIP", "ip"});
}

}  // namespace
