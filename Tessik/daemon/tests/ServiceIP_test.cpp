// The class "VEK.ServiceIP" in process, on the interfaces of the test's own network
// namespace: the address rules and who may place addresses, the base-address rule on every
// member, online by subnet or by the interface named with it, alias numbers, the netmask
// rule, addresses online already or carried by a base interface, offline that keeps the
// other aliases of its subnet, the 5-second watch after faults, a restarted manager, a
// change that moves the alias, delete with and without force, configCoordinationAll, a
// node that shares the machine's network, and an operation that fails.
#include <cstdlib>

#include "Tessik/appl/TessikMessages.h"
#include "Tessik/daemon/tests/ServiceIPFixture.h"
#include "Tessik/serviceip/IpAlias.h"
#include "platform/base/NodePath.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"

namespace tessik_test {
namespace {

using std::chrono::seconds;

const dorv_net_test::PrivateNetwork kNetwork = dorv_net_test::enterPrivateNetwork();

class ServiceIP : public ServiceIPTest {
 protected:
  ServiceIP() : ServiceIPTest(kNetwork) {}
  // A message starts with its number, such as "3186-013", which is 8 characters long. An answer
  // without an error gives an empty string.
  std::string message(RMAnswer a) { return messageOf(a).substr(0, 8); }
};

TEST_F(ServiceIP, DefinesAndChangesFollowTheAddressRulesOnEveryNode) {
  bringUp(2);
  // One row drives both halves of the test: first as the definition of a new resource, then as a
  // change of an existing one. Null and 9 leave the attribute out of the request, which differs
  // from an empty netmask: that one is sent and accepted.
  struct Case {
    const char *address;
    const char *netmask;   // null: not given
    uint32_t protection;   // 9: not given
    const char *expected;  // null: accepted
  };
  const Case cases[] = {
      {"10.30.0.9", nullptr, 9, nullptr},
      {"10.77", "255.255.0.0", 0, nullptr},  // 10.0.0.77
      {"fe80::9", nullptr, 9, nullptr},      // defined, though it never comes online
      {"", nullptr, 9, "3186-013"},
      {"10.30.0.300", nullptr, 9, "3186-013"},
      {"0.0.0.0", nullptr, 9, "3186-013"},
      {"255.255.255.255", nullptr, 9, "3186-013"},
      {"224.0.0.5", nullptr, 9, "3186-013"},
      {"10.30.0.9", "255.0.255.0", 9, "3186-012"},
      {"10.30.0.9", "0.0.0.0", 9, "3186-012"},
      {"10.30.0.9", "mask", 9, "3186-012"},
      {"10.30.0.9", "", 9, nullptr},
      {"10.30.0.9", nullptr, 2, "3186-020"},
      {"10.30.0.1", nullptr, 9, "3186-023"},  // a0's base address
      {"10.40.0.1", nullptr, 9, "3186-023"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A name of its own for each row keeps a refusal from being caused by a resource that an
    // earlier row defined.
    const std::string name = "ip" + std::to_string(n++);
    // The fixed resource of node 2 is checked on node 1 and node 2 alike.
    RMRequest r = define(name, c.address, 2);
    if (c.netmask) addText(r, SA_NET_MASK, c.netmask);
    if (c.protection != 9) addU32(r, SA_PROTECTION_MODE, c.protection);
    RMAnswer a = only(0, std::move(r));
    if (!c.expected) {
      EXPECT_EQ(a.errorId(), 0) << name << " " << messageOf(a);
      continue;
    }
    EXPECT_EQ(message(std::move(a)), c.expected) << name;
  }
  converge();
  // The second half changes this one resource again and again, so an accepted row stays in force
  // while the next one is judged.
  const zv_resource_handle_t h = defineOk(define("changed", "10.30.0.20"));
  for (const Case &c : cases) {
    RMRequest r = ipRequest(RMRequestKind::SetAttributeValues);
    r.handles = {h};
    // The row with the empty address adds nothing here. It has no netmask or protection either, so
    // its request stays empty and is skipped below.
    if (*c.address) addText(r, SA_IP_ADDRESS, c.address);
    if (c.netmask) addText(r, SA_NET_MASK, c.netmask);
    if (c.protection != 9) addU32(r, SA_PROTECTION_MODE, c.protection);
    if (r.values.empty()) continue;
    // A change is answered per attribute, or as a whole when it is refused.
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(1), std::move(r));
    ASSERT_FALSE(answers.empty());
    // The first answer is enough: it carries the refusal of the whole request, or no error and so
    // an empty message when the change passed.
    EXPECT_EQ(messageOf(answers[0]).substr(0, 8), c.expected ? c.expected : "") << c.address;
  }
  converge();
  // Only what passed replicated: every node has the same resources.
  for (size_t node = 0; node < 2; ++node) {
    // Five resources are expected: rows 0, 1, 2 and 11 of the table were accepted as ip0, ip1, ip2
    // and ip11, and "changed" is the fifth. A refused definition that had still reached a node
    // would raise the count there.
    RMRequest all = ipRequest(RMRequestKind::EnumerateResources);
    EXPECT_EQ(rmf_test::run(rmcp(node), std::move(all)).size(), 5u) << node;
  }
}

TEST_F(ServiceIP, OnlyRootPlacesAddresses) {
  bringUp(1);
  RMRequest other = define("mine", "10.30.0.9");
  // A client with a user id other than 0 stands for any user who is not root.
  other.client.uid = 4242;
  EXPECT_EQ(only(0, std::move(other)).errorId(), RM_ERR_PERMISSION);
  const zv_resource_handle_t h = defineOk(define("ip", "10.30.0.9"));
  for (int32_t id : {SA_IP_ADDRESS, SA_NET_MASK, SA_PROTECTION_MODE}) {
    RMRequest change = ipRequest(RMRequestKind::SetAttributeValues);
    change.handles = {h};
    change.client.uid = 4242;
    // The protection mode places no address, so the same client may change it, while the address
    // and the netmask are refused.
    if (id == SA_PROTECTION_MODE) {
      addU32(change, id, 0);
    } else {
      addText(change, id, id == SA_IP_ADDRESS ? "10.30.0.10" : "255.255.255.0");
    }
    EXPECT_EQ(only(0, std::move(change)).errorId(), id == SA_PROTECTION_MODE ? 0 : RM_ERR_PERMISSION) << id;
  }
}

TEST_F(ServiceIP, OnlineTakesTheInterfaceOfTheSubnetAndTheLowestFreeAliasNumber) {
  for (const char *label : {"a0:0", "a0:1", "a0:3"})
    interfaces_->addAddress("a0", "10.30.0." + std::to_string(100 + label[3]) + "/24", label);
  interfaces_->addAddress("a1", "10.40.7.7/16", "a10:0");  // another interface's name, longer
  bringUp(1);
  const zv_resource_handle_t first = defineOk(define("first", "10.30.0.9"));
  ASSERT_EQ(operate(RMRequestKind::Online, first).errorId(), 0);
  EXPECT_EQ(carriers("10.30.0.9"), std::vector<std::string>{"a0:2 255.255.255.0"});
  const zv_resource_handle_t second = defineOk(define("second", "10.40.3.3"));
  ASSERT_EQ(operate(RMRequestKind::Online, second).errorId(), 0);
  // Number 0 of a1 is free although a1 carries an address labelled "a10:0". A comparison by the
  // prefix "a1" alone would count that label as an alias of a1.
  EXPECT_EQ(carriers("10.40.3.3"), std::vector<std::string>{"a1:0 255.255.0.0"});
  const std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 2u);
  // Entries read "row text", so finding "4 " at position 0 checks the log row of a successful
  // online.
  EXPECT_EQ(log[0].rfind("4 ", 0), 0u);
  EXPECT_NE(log[0].find("10.30.0.9 a0:2"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("10.40.3.3 a1:0"), std::string::npos) << log[1];

  // A netmask of the service wider than the interface's, in the interface's subnet: the
  // interface's netmask.
  RMRequest wide = define("wide", "10.30.0.10");
  addText(wide, SA_NET_MASK, "255.255.0.0");
  const zv_resource_handle_t h = defineOk(std::move(wide));
  ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
  // Numbers 0, 1 and 3 were taken at the start and 2 went to the first service, so the lowest free
  // one is now 4.
  EXPECT_EQ(carriers("10.30.0.10"), std::vector<std::string>{"a0:4 255.255.255.0"});
}

TEST_F(ServiceIP, OnlineFailsWithoutAnInterfaceOrAFreeAliasNumber) {
  // Fills the numbers 0 to 255 on a1, so that an address of its subnet finds the interface but no
  // alias number.
  for (int n = 0; n < 256; ++n)
    interfaces_->addAddress("a1", "10.40.1." + std::to_string(n) + "/16", "a1:" + std::to_string(n));
  // A name of 13 characters: only the alias numbers 0 to 9 fit in 15.
  interfaces_->addPair("abcdefghijklm", "peer", "10.60.0.1/24");
  for (int n = 0; n < 10; ++n)
    interfaces_->addAddress("abcdefghijklm", "10.60.0." + std::to_string(100 + n) + "/24",
                            "abcdefghijklm:" + std::to_string(n));
  bringUp(1);
  // The order of the rows matters: the two that fail after an interface was chosen come first,
  // because the log check below pairs log entry i with row i.
  const struct {
    const char *address;
    const char *expected;
    int32_t errorId;
  } cases[] = {
      {"10.40.3.3", "3186-015", ERR_START},  // every alias number of a1 is in use
      {"10.60.0.9", "3186-015", ERR_START},  // every number whose alias name fits
      {"10.55.0.1", "3186-014", ERR_START},  // no interface of the subnet
      {"fe80::9", "3186-014", ERR_START},    // IPv6 addresses are not listed
  };
  for (const auto &c : cases) {
    // The address serves as the resource name too, which keeps the names of the four rows
    // distinct.
    const zv_resource_handle_t h = defineOk(define(c.address, c.address));
    RMAnswer a = operate(RMRequestKind::Online, h);
    EXPECT_EQ(a.errorId(), c.errorId) << c.address;
    EXPECT_EQ(message(std::move(a)), c.expected) << c.address;
  }
  // An online that fails once its interface is chosen is logged; one without an interface is not.
  const std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 2u);
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].rfind("5 ", 0), 0u) << log[i];
    EXPECT_NE(log[i].find(cases[i].address), std::string::npos) << log[i];
  }
  // The message for a used-up interface also tells which one it was; a1 is still full from the
  // loop at the start.
  EXPECT_NE(messageOf(operate(RMRequestKind::Online, defineOk(define("x", "10.40.3.4")))).find("interface a1."),
            std::string::npos);
  // A floating service IP holds no address: its constituents come online instead.
  const zv_resource_handle_t floating = defineOk(define("floating", "10.30.0.9", 0));
  EXPECT_EQ(message(operate(RMRequestKind::Online, floating)), "3186-014");
  EXPECT_TRUE(carriers("10.30.0.9").empty());
}

// The interface named with the online wins over the subnet; an answer of any other shape is
// refused, and a failed query fails the operation, which ends all the same: the next online runs.
TEST_F(ServiceIP, AnInterfaceNamedWithTheOnlineIsUsedWhenItIsUpAndFits) {
  bringUp(1);
  // The addresses lie in a0's subnet, so an online on a1 can come from the name alone. The refused
  // names are an alias instead of an interface, a name of 16 characters, an interface that does
  // not exist and an empty one.
  const struct {
    std::string name;
    const char *expected;  // null: online on it
  } cases[] = {
      {"a1", nullptr}, {"a1:0", "3186-014"}, {"abcdefghijklmnop", "3186-014"}, {"a7", "3186-014"}, {"", "3186-014"}};
  int n = 0;
  for (const auto &c : cases) {
    const std::string address = "10.30.0." + std::to_string(50 + n);
    const zv_resource_handle_t h = defineOk(define("named" + std::to_string(n++), address));
    RMAnswer a = operate(RMRequestKind::Online, h, {platformInterface(c.name)});
    if (!c.expected) {
      EXPECT_EQ(a.errorId(), 0) << messageOf(a);
      EXPECT_EQ(carriers(address), std::vector<std::string>{"a1:0 255.255.0.0"});
    } else {
      EXPECT_EQ(message(std::move(a)), c.expected) << c.name;
    }
  }
  // Of several interfaces named, the first chooses.
  const zv_resource_handle_t two = defineOk(define("two", "10.30.0.60"));
  ASSERT_EQ(operate(RMRequestKind::Online, two, {platformInterface("a1"), platformInterface("a0")}).errorId(), 0);
  EXPECT_EQ(carriers("10.30.0.60"), std::vector<std::string>{"a1:1 255.255.0.0"});
  const zv_resource_handle_t h = defineOk(define("query", "10.30.0.70"));
  zv_resource_handle_t unknown{};
  // A handle of the interface class that stands for no resource, so the query about its name has
  // to fail.
  cu_make_rsrc_hndl_1(RMRccp::classIdOf(NETWORK_INTERFACE_CLASS_NAME), 0, 0, 999, &unknown);
  zv_resource_handle_t otherClass = unknown;
  otherClass.class_id = 7;  // not an interface: not asked about
  // The handle of the other class comes first to show that it is passed over: the failure reported
  // is that of the query about the second.
  RMAnswer failed = operate(RMRequestKind::Online, h, {otherClass, unknown});
  EXPECT_EQ(failed.errorId(), RM_ERR_INTERNAL);
  EXPECT_NE(messageOf(failed).find("mc_quer_p_handle_bp"), std::string::npos) << messageOf(failed);
  // The same resource is used on purpose. Were the failed operation still counted as running, this
  // online could not start; without a named interface it goes by the subnet.
  EXPECT_EQ(operate(RMRequestKind::Online, h).errorId(), 0) << "the failed operation ended";
  EXPECT_EQ(carriers("10.30.0.70").size(), 1u);
}

TEST_F(ServiceIP, AnAddressOnlineAlreadyOrOnABaseInterfaceIsLeftAsItIs) {
  interfaces_->addAddress("a0", "10.30.0.9/24", "a0:5");
  interfaces_->addAddress("a0", "10.30.0.77/24", "a0");  // carried by the base interface itself
  bringUp(1);
  const zv_resource_handle_t online = defineOk(define("online", "10.30.0.9"));
  // Defined before it was a base address: the base interface took it after.
  const zv_resource_handle_t base = defineOk(define("base", "10.30.0.78"));
  // Added only after the definition, because defining a resource with an address that a base
  // interface already carries is refused with the same 3186-023.
  interfaces_->addAddress("a0", "10.30.0.78/24", "a0");
  takeLog();
  EXPECT_EQ(operate(RMRequestKind::Online, online).errorId(), 0);
  // The alias keeps number 5. A second online that set the address anew would have taken a0:0, the
  // lowest free number.
  EXPECT_EQ(carriers("10.30.0.9"), std::vector<std::string>{"a0:5 255.255.255.0"});
  const std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("10.30.0.9 a0:5"), std::string::npos) << log[0];
  // Taken before the two refused operations, so that the comparison after them shows that neither
  // changed an interface.
  const NetIfList before = getNetIfList();
  for (RMRequestKind kind : {RMRequestKind::Online, RMRequestKind::Offline})
    EXPECT_EQ(message(operate(kind, base)), "3186-023");
  EXPECT_EQ(cmpNetIfList(getNetIfList(), before), 0);
  // The watch goes by the address being on an interface that is up, not by who placed it, so the
  // state is online although the online itself was refused.
  watch(base);
  EXPECT_EQ(opState(base), WQT_OPSTATE_ONLINE) << "an up entry carries it; the watch never removes it";
  EXPECT_EQ(carriers("10.30.0.78"), std::vector<std::string>{"a0 255.255.255.0"});
}

// Removing the first address of a subnet on a device removes the others of that subnet
// with it: they are set again.
TEST_F(ServiceIP, OfflineRemovesOnlyItsAliasAndKeepsTheOthersOfItsSubnet) {
  interfaces_->addAddress("a0", "10.99.0.5/16", "a0:0");
  interfaces_->addAddress("a0", "10.99.0.6/16", "a0:1");
  bringUp(1);
  const zv_resource_handle_t first = defineOk(define("first", "10.99.0.5"));
  const zv_resource_handle_t second = defineOk(define("second", "10.99.0.6"));
  // Both addresses are on a0 already, so these onlines leave them on a0:0 and a0:1 instead of
  // choosing new numbers.
  for (const zv_resource_handle_t &h : {first, second}) ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
  takeLog();
  // Opened before the offline, because the announcement of the alias that is set again is sent
  // while the offline runs.
  serviceip_test::ArpCapture capture("b0");
  ASSERT_EQ(operate(RMRequestKind::Offline, first).errorId(), 0);
  EXPECT_TRUE(carriers("10.99.0.5").empty());
  // The neighbour returns under its old number and netmask. Number 0 is free by then, so setting
  // it again as a new alias would have moved it there.
  EXPECT_EQ(carriers("10.99.0.6"), std::vector<std::string>{"a0:1 255.255.0.0"});
  EXPECT_EQ(carriers("10.30.0.1"), std::vector<std::string>{"a0 255.255.255.0"});
  const std::vector<std::string> log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("6 ", 0), 0u) << log[0];
  std::optional<std::vector<uint8_t>> announced = capture.next();
  ASSERT_TRUE(announced) << "the alias set again is announced";
  EXPECT_EQ(dorv_net::ipv4Text(dorv_net::parseArpFrame(announced->data(), announced->size())->senderIp), "10.99.0.6");
  // Offline again finds nothing to remove.
  EXPECT_EQ(operate(RMRequestKind::Offline, first).errorId(), 0);
  // A reset is answered without an error and leaves the address of the second service where it is.
  EXPECT_EQ(operate(RMRequestKind::Reset, second).errorId(), 0);
  EXPECT_EQ(carriers("10.99.0.6").size(), 1u);
}

TEST_F(ServiceIP, TheWatchFollowsFaultsOfTheInterfaces) {
  // A third pair of interfaces for this test, so that one can be removed whole while a0 and a1
  // stay for the other faults.
  interfaces_->addPair("a2", "b2", "10.50.0.1/24");
  bringUp(1);
  const zv_resource_handle_t down = defineOk(define("down", "10.30.0.9"));
  const zv_resource_handle_t vanished = defineOk(define("vanished", "10.40.0.9"));
  const zv_resource_handle_t removed = defineOk(define("removed", "10.50.0.9"));
  const zv_resource_handle_t idle = defineOk(define("idle", "10.30.0.10"));
  const zv_resource_handle_t floating = defineOk(define("floating", "10.30.0.11", 0));
  // One service per fault, on a0, a1 and a2 by its subnet: an interface set down, an alias taken
  // away and an interface removed.
  for (const zv_resource_handle_t &h : {down, vanished, removed}) {
    ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
    watch(h);
    EXPECT_EQ(opState(h), WQT_OPSTATE_ONLINE);
  }
  watch(idle);
  watch(floating);
  // A service that was never brought online is plainly offline, while a floating one, which cannot
  // hold an address itself, shows as failed offline.
  EXPECT_EQ(opState(idle), WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(opState(floating), WQT_OPSTATE_FAILED_OFFLINE);
  // Empties the log of the three onlines, so that the count below covers just the removal that the
  // watch makes.
  takeLog();
  interfaces_->setUp("a0", false);
  ASSERT_TRUE(nextCheckGives(down, WQT_OPSTATE_OFFLINE));
  EXPECT_TRUE(carriers("10.30.0.9").empty()) << "the alias on the interface that is down is removed";
  EXPECT_EQ(carriers("10.30.0.1").size(), 1u) << "the base address stays";
  EXPECT_EQ(takeLog().size(), 1u);
  EXPECT_EQ(opState(vanished), WQT_OPSTATE_ONLINE);

  interfaces_->remove("a2");
  ASSERT_TRUE(nextCheckGives(removed, WQT_OPSTATE_OFFLINE));
  // Takes the alias away behind the manager's back. It is a1:0 because "vanished" is the one
  // service on a1.
  ha_ip_alias::del4("a1:0", "");
  ASSERT_TRUE(nextCheckGives(vanished, WQT_OPSTATE_OFFLINE));
  interfaces_->setUp("a0", true);
  ASSERT_EQ(operate(RMRequestKind::Online, down).errorId(), 0);
  EXPECT_EQ(opState(down), WQT_OPSTATE_ONLINE) << "the online refreshed the watch";
}

TEST_F(ServiceIP, ARestartedManagerFindsItsAliasOnline) {
  bringUp(1);
  const zv_resource_handle_t h = defineOk(define("kept", "10.30.0.9"));
  ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
  // The alias belongs to the network namespace and not to the manager, so it outlives the restart.
  restartNode(0);
  // The watch is started after the restart, and the state has to come from the interfaces, since
  // no online ran in the new manager.
  watch(h);
  EXPECT_EQ(opState(h), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(carriers("10.30.0.9"), std::vector<std::string>{"a0:0 255.255.255.0"});
}

TEST_F(ServiceIP, AChangedAddressOrNetmaskMovesTheAlias) {
  bringUp(1);
  const zv_resource_handle_t h = defineOk(define("moving", "10.30.0.9"));
  ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
  watch(h);
  RMRequest change = ipRequest(RMRequestKind::SetAttributeValues);
  change.handles = {h};
  addText(change, SA_IP_ADDRESS, "10.30.0.10");
  ASSERT_EQ(only(0, std::move(change)).errorId(), 0);
  converge();
  EXPECT_TRUE(carriers("10.30.0.9").empty());
  // Number 0 again: the address has moved, it was not added next to the old one as a0:1.
  EXPECT_EQ(carriers("10.30.0.10"), std::vector<std::string>{"a0:0 255.255.255.0"});
  RMRequest mask = ipRequest(RMRequestKind::SetAttributeValues);
  mask.handles = {h};
  addText(mask, SA_NET_MASK, "255.255.255.128");
  ASSERT_EQ(only(0, std::move(mask)).errorId(), 0);
  converge();
  EXPECT_EQ(carriers("10.30.0.10"), std::vector<std::string>{"a0:0 255.255.255.128"});
  EXPECT_EQ(opState(h), WQT_OPSTATE_ONLINE);
}

// Collects the changes of the critical-resource state as "old>new", such as "1>2". The mutex
// guards the list, since the manager may notify from another thread than the one that reads it.
class CriticalStates : public RMNotificationSink {
 public:
  void notify(const RMNotification &n) override {
    if (n.kind != RMNotificationKind::CriticalResourceState) return;
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.push_back(std::to_string(n.values[0].value.u32) + ">" + std::to_string(n.values[1].value.u32));
  }
  // Returns a copy made under the lock, so that the caller can compare it while notifications
  // still arrive.
  std::vector<std::string> changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> changes_;
};

TEST_F(ServiceIP, AnOnlineAddressIsDeletedOnlyByForce) {
  bringUp(1);
  CriticalStates critical;
  // The manager is given the address of a local object, so the sink has to be taken out again
  // before the test returns.
  rmcp(0).setNotificationSink(&critical);
  const zv_resource_handle_t h = defineOk(define("kept", "10.30.0.9"));
  ASSERT_EQ(operate(RMRequestKind::Online, h).errorId(), 0);
  watch(h);
  RMRequest undefine = ipRequest(RMRequestKind::UndefineResources);
  undefine.handles = {h};
  RMAnswer refused = only(0, undefine);
  EXPECT_EQ(refused.errorId(), ERR_ATTRIBUTE_RULE);
  EXPECT_NE(messageOf(refused).find("3186-024 The resource \"kept\""), std::string::npos) << messageOf(refused);
  // Option 1 is the force. The same request is sent again with nothing else changed, so the
  // different result is due to it alone.
  undefine.options = 1;
  EXPECT_EQ(only(0, undefine).errorId(), 0);
  converge();
  EXPECT_EQ(critical.changes(), std::vector<std::string>{"1>2"}) << "protected by default";
  rmcp(0).setNotificationSink(nullptr);
  const zv_resource_handle_t offline = defineOk(define("offline", "10.30.0.10"));
  undefine.handles = {offline};
  // Back to no force: an address that is not online is deleted without it.
  undefine.options = 0;
  EXPECT_EQ(only(0, undefine).errorId(), 0);
}

TEST_F(ServiceIP, CoordinationPassesOnlyWhenNoAddressIsOnline) {
  bringUp(1);
  const zv_resource_handle_t h = defineOk(define("ip", "10.30.0.9"));
  // Sends the class action 0 with its two inputs, the operation number and a text, and returns
  // just the error number of the answer.
  auto coordination = [&](uint32_t operation) {
    RMRequest r = ipRequest(RMRequestKind::InvokeClassAction);
    r.actionId = 0;
    r.input.reset(RMMakeSdImm(2, {RMImmU32(operation), RMImmText("domain")}));
    return only(0, std::move(r)).errorId();
  };
  EXPECT_EQ(coordination(0), 0);
  // Nothing is watched: the action checks the interfaces first.
  ha_ip_alias::add4("a0:0", "10.30.0.9", "255.255.255.0", "10.30.0.255");
  EXPECT_EQ(coordination(0), ERR_CLASS_ONLINE);
  // The alias is still online here, yet the answer is not ERR_CLASS_ONLINE: an unknown operation
  // number is refused ahead of the online check.
  EXPECT_EQ(coordination(5), ERR_CHECK);
  // The offline finds the alias by its address, although the test placed it and no online ran.
  ASSERT_EQ(operate(RMRequestKind::Offline, h).errorId(), 0);
  EXPECT_EQ(coordination(2), 0);
  RMRequest other = ipRequest(RMRequestKind::InvokeClassAction);
  other.actionId = 3;
  EXPECT_EQ(only(0, std::move(other)).errorId(), RM_ERR_UNKNOWN_ACTION);
}

TEST_F(ServiceIP, ANodeThatSharesTheMachinesNetworkTouchesNoInterface) {
  ::setenv(dorv_base::NODE_NETWORK_ENV, dorv_base::NODE_NETWORK_SHARED, 1);
  // An alias placed from outside, because no online on this node could place it. It gives the
  // offline and the change below something they would have to remove.
  interfaces_->addAddress("a0", "10.30.0.10/24", "a0:0");
  bringUp(1);
  const zv_resource_handle_t h = defineOk(define("ip", "10.30.0.9"));
  const zv_resource_handle_t there = defineOk(define("there", "10.30.0.10"));
  const NetIfList before = getNetIfList();
  RMAnswer online = operate(RMRequestKind::Online, h);
  EXPECT_EQ(online.errorId(), RM_ERR_NOT_SUPPORTED);
  EXPECT_NE(messageOf(online).find("shares the machine's network"), std::string::npos) << messageOf(online);
  EXPECT_EQ(operate(RMRequestKind::Offline, there).errorId(), RM_ERR_NOT_SUPPORTED);
  RMRequest change = ipRequest(RMRequestKind::SetAttributeValues);
  change.handles = {there};
  addText(change, SA_IP_ADDRESS, "10.30.0.11");
  EXPECT_EQ(only(0, std::move(change)).errorId(), RM_ERR_NOT_SUPPORTED) << "it would move the alias";
  watch(there);
  // Watching only reads the interfaces, so it works on such a node too.
  EXPECT_EQ(opState(there), WQT_OPSTATE_ONLINE);
  RMRequest undefine = ipRequest(RMRequestKind::UndefineResources);
  undefine.handles = {h};
  // Deleting a service whose address is not online touches no interface and is therefore allowed.
  EXPECT_EQ(only(0, std::move(undefine)).errorId(), 0);
  ::unsetenv(dorv_base::NODE_NETWORK_ENV);
  // The whole list is compared, so a change to any listed interface would show, not just one to
  // the two service addresses.
  EXPECT_EQ(cmpNetIfList(getNetIfList(), before), 0);
}

}  // namespace
}  // namespace tessik_test
