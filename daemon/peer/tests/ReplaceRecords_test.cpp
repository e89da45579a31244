// The records of a replacement: names unique per kind, the checks of new definitions
// against them in their order, and removal that hands every named control point, found by
// handle, to its owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/peer/ReplaceClientAddress.h"
#include "daemon/peer/ReplaceRecords.h"

namespace {

// Takes over the error: it copies the text out, then releases the error, so an error can go
// through here only once. A null error gives the empty string, which the tables below use for "no
// complaint".
std::string messageOf(cu_error_t *error) {
  if (error == nullptr) return "";
  const char *text = cu_get_errmsg_1(error);
  std::string out = text ? text : "";
  cu_rel_error_1(error);
  return out;
}

// Only the first id word is set by the caller; the tests tell handles apart by it.
ReplaceInfo record(const char *name, uint32_t word) {
  ReplaceInfo info;
  info.name = name;
  info.rh.id[0] = word;
  return info;
}

struct CountingOwner : ReplaceRcpOwner {
  // Writes down kind and first id word in call order, so that "1:2" is the handle with word 2 of
  // kind 1.
  void dropRcp(MapEntity kind, const zv_resource_handle_t &handle) override {
    dropped.push_back(std::to_string(kind) + ":" + std::to_string(handle.id[0]));
  }
  std::vector<std::string> dropped;
};

}  // namespace

TEST(ReplaceRecords, NamesAreUniquePerKindAndLookupsCopy) {
  ReplaceRecords records;
  EXPECT_TRUE(records.save(RGMAP, record("rg1", 1)));
  EXPECT_FALSE(records.save(RGMAP, record("rg1", 2))) << "a second record under a name is not stored";
  EXPECT_TRUE(records.save(EQMAP, record("rg1", 3))) << "kinds keep their own names";
  ReplaceInfo found;
  ASSERT_TRUE(records.findReplaceInfoMap(RGMAP, "rg1", &found));
  // Still 1 and not 2: the refused second save left the first record as it was.
  EXPECT_EQ(found.rh.id[0], 1u);
  EXPECT_FALSE(records.findReplaceInfoMap(RGMAP, "rg2", &found));
  records.save(RGMAP, record("a", 4));
  std::vector<ReplaceInfo> all = records.enumReplaceInfoMap(RGMAP);
  ASSERT_EQ(all.size(), 2u);
  // "a" was saved after "rg1" and comes out first, so the listing goes by name and not by time of
  // saving.
  EXPECT_EQ(all[0].name, "a");
}

// The calls run while the table is being built, and the loop then releases each error through
// messageOf. Cases with two faults show the order: relationship 0 wins over the taken name "rel1"
// and the null source, and the taken name wins over the null source.
TEST(ReplaceRecords, ChecksAnswerTheFirstFailingTest) {
  ReplaceRecords records;
  records.save(RGMAP, record("rg1", 1));
  records.save(RLMAP, record("rel1", 2));
  const zv_resource_handle_t source{};
  struct Case {
    const char *what;
    cu_error_t *error;
    const char *message;
  } cases[] = {
      {"group name taken", records.replace_verifyRG("rg1"), "3174-050 Resource group name \"rg1\" already defined.\n"},
      {"new group", records.replace_verifyRG("rg2"), ""},
      {"unnamed group", records.replace_verifyRG(""), ""},
      {"member of a group defined before", records.replace_verifyMR("rg1"), ""},
      {"member of an unknown group", records.replace_verifyMR("rg9"),
       "3174-104 Managed resource's resource group \"rg9\" does not exist.\n"},
      {"relationship 0 before no source", records.replace_verifyMRel(nullptr, 0, "rel1"),
       "3174-154 Managed relationship has an invalid value 0 for attribute - Relationship.\n"},
      {"relationship name taken", records.replace_verifyMRel(nullptr, 1, "rel1"),
       "3174-152 Managed relationship name \"rel1\" already defined.\n"},
      {"no source", records.replace_verifyMRel(nullptr, 1, "rel2"),
       "3174-150 Managed relationship has a source resource that is not a managed resource.\n"},
      {"good relationship", records.replace_verifyMRel(&source, 1, "rel2"), ""},
  };
  for (Case &c : cases) EXPECT_EQ(messageOf(c.error), c.message) << c.what;
}

TEST(ReplaceRecords, RemovalHandsEveryControlPointToItsOwner) {
  ReplaceRecords records;
  records.save(EQMAP, record("e", 1));
  records.save(RGMAP, record("g", 2));
  // A control point saved this way has no name; just the handle of the record is used.
  records.savePeerRcp(MRMAP, record("", 3).rh);
  records.savePeerRcp(static_cast<MapEntity>(7), record("", 4).rh);
  EXPECT_EQ(records.peerRcpCount(), 1u) << "a kind outside the four is ignored";
  CountingOwner owner;
  // The owner must be set before the removals, since they are what calls dropRcp.
  records.setRcpOwner(&owner);
  records.rmvReplaceInfo();
  records.rmvPeerRcps();
  // rmvReplaceInfo hands over the two named records and rmvPeerRcps the unnamed one; the ignored
  // handle with word 4 does not turn up.
  EXPECT_EQ(owner.dropped, (std::vector<std::string>{"0:1", "1:2", "2:3"}));
  EXPECT_EQ(records.count(EQMAP) + records.count(RGMAP), 0u);
  EXPECT_EQ(records.peerRcpCount(), 0u);
}

TEST(ReplaceClientAddress, ResolvesNamesAndRefusesNoneOrUnknown) {
  cu_error_t *error = nullptr;
  EXPECT_EQ(getIpString("127.0.0.1", &error), "127.0.0.1");
  EXPECT_EQ(error, nullptr);
  // A null name and an empty one both give an empty address but different messages: the empty one
  // gets as far as getaddrinfo.
  EXPECT_EQ(getIpString(nullptr, &error), "");
  EXPECT_NE(messageOf(error).find("3174-018"), std::string::npos);
  EXPECT_EQ(getIpString("", &error), "");
  EXPECT_NE(messageOf(error).find("getaddrinfo"), std::string::npos);
  // The top-level name "invalid" is reserved and never resolves, so this case does not depend on
  // the network's names.
  EXPECT_EQ(getIpString("no-such-host.invalid", &error), "");
  EXPECT_NE(messageOf(error).find("3174-018"), std::string::npos);
}

namespace {

// Class 0x20 may hold equivalency members, class 0x30 is known but may not.
struct Classes : EquivalencyClasses {
  bool classNamed(const char *name, uint16_t &id) override {
    const std::string n = name;
    // Id 0 stands for an unknown name and also makes the result false.
    id = n == "VEK.PeerNode" ? 0x20 : n == "VEK.ResourceGroup" ? 0x30 : 0;
    return id != 0;
  }
  bool knownClass(uint16_t id) override { return id == 0x20 || id == 0x30; }
  bool memberClassAllowed(uint16_t id) override { return id == 0x20; }
};

struct Members {
  explicit Members(std::vector<std::pair<uint16_t, uint32_t>> handles) : array(cu_new_array_1(handles.size())) {
    for (size_t i = 0; i < handles.size(); ++i) {
      zv_resource_handle_t h{};
      cu_make_rsrc_hndl_1(handles[i].first, 0, 0, handles[i].second, &h);
      zv_value_t v{};
      v.handle = &h;
      // The handle h ends with each turn of the loop, so the element needs a copy of it and not
      // its address. The destructor frees the array together with these copies.
      cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &v, &array->elements[i]);
    }
  }
  ~Members() { cu_free_array_1(ZV_RSRC_HANDLE_PTR_ARRAY, array); }
  zv_array_t *array;
};

}  // namespace

TEST(ReplaceRecords, AnEquivalencyIsCheckedInTheOrderOfItsRules) {
  ReplaceRecords records;
  ASSERT_TRUE(records.save(EQMAP, record("eq1", 1)));
  Classes classes;
  const Members nodes({{0x20, 1}, {0x20, 2}}), mixed({{0x20, 1}, {0x30, 2}}), twice({{0x20, 1}, {0x20, 1}}),
      unknown({{0x44, 1}}), none({});
  // The rows follow the order of the rules. The minimum must lie in 1 to 100: 0 and 101 are
  // refused, 1 and 100 pass. Class ids appear in decimal in the messages, so 0x44 reads 68, and
  // 0x30 and 0x20 read 48 and 32. A select string needs a member class, no members beside it and
  // policy 0.
  const struct {
    const char *name;
    const char *memberClass;
    const zv_array_t *members;
    const char *select;
    uint32_t policy, minimum;
    std::string message;  // the start of the answer, "" for none
  } kCases[] = {
      {"eq1", "VEK.PeerNode", nodes.array, "", 0, 1, "3174-200"},
      {"eq2", "VEK.PeerNode", nodes.array, "", 0, 0, "3174-216"},
      {"eq2", "VEK.PeerNode", nodes.array, "", 0, 101, "3174-216"},
      {"eq2", "VEK.Nothing", nodes.array, "", 0, 1, "3174-209"},
      {"eq2", "VEK.ResourceGroup", nodes.array, "", 0, 1, "3174-210"},
      {"eq2", "", nodes.array, "Name like 'n%'", 0, 1, "3174-201"},
      {"eq2", "", unknown.array, "", 0, 1, "3174-006 Unrecognized resource class id: 68."},
      {"eq2", "", mixed.array, "", 0, 1, "3174-207 Equivalency membership has resource handles containing multiple class ids (48 and 32)."},
      {"eq2", "", twice.array, "", 0, 1, "3174-206 Equivalency membership has a duplicated resource handle \"0x0001 0x0020 "},
      {"eq2", "VEK.PeerNode", nodes.array, "", 0, 1, ""},
      {"eq2", "", nodes.array, "", 1, 100, ""},
      {"eq2", "VEK.PeerNode", none.array, "Name like 'n%'", 1, 1, "3174-215"},
      {"eq2", "", none.array, "Name like 'n%'", 0, 1, "3174-208"},
      {"eq2", "VEK.PeerNode", none.array, "Name like 'n%'", 0, 1, ""},
      {"eq2", "VEK.PeerNode", nullptr, "", 0, 1, "3174-217"},
  };
  for (const auto &c : kCases) {
    const std::string message =
        messageOf(records.replace_verifyEQ(classes, c.name, c.memberClass, c.members, c.select, c.policy, c.minimum));
    // An empty expectation needs its own branch, because every string starts with the empty one
    // and the prefix test would accept any message. The prefix test leaves the rest of a longer
    // message open.
    if (c.message.empty()) EXPECT_EQ(message, "") << c.name << " " << c.minimum;
    else EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.message << " got: " << message;
  }
}
