// Lookups over real nodes, the excluded nodes of the control class, and the publisher list
// of subscriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/support/TOLVAHelpers.h"
#include "platform/base/VirtualClock.h"

namespace {

// The serial sits in the second id word, and class and header are the same for all the nodes, so a
// lookup by handle has to compare that word to tell them apart.
zv_resource_handle_t nodeHandle(uint32_t serial) { return zv_resource_handle_t{0x4001, 2, {0, serial, 0, 0}}; }

class LookupTest : public ::testing::Test {
 protected:
  // The nodes are built after gpTOLVA is set and join LISTNODE through the model host given to
  // their constructor; no test enqueues them first. They get numbers 1 to 3 and ids 0x1001 to
  // 0x1003, and the third repeats the name node1 to give the lookups a duplicate.
  void SetUp() override {
    central.role().setIdentity(99);
    gpTOLVA = &central;
    for (uint32_t n = 1; n <= 3; ++n) {
      zv_resource_handle_t h = nodeHandle(n);
      nodes.push_back(std::make_unique<Node>(central.modelHost(), n == 3 ? "node1" : ("node" + std::to_string(n)).c_str(), n,
                                             0x1000 + n, &h, nullptr));
    }
  }
  // The nodes go first, while the central object they were made with is still reachable through
  // gpTOLVA.
  void TearDown() override {
    nodes.clear();
    gpTOLVA = nullptr;
  }
  TOLVA central;
  std::vector<std::unique_ptr<Node>> nodes;
};

}  // namespace

TEST_F(LookupTest, ByNameHandleIdAndNumber) {
  EXPECT_EQ(central.getCount(LISTNODE), 3);
  // Two nodes named node1: the one appended first.
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), nodes[0].get());
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node2"), nodes[1].get());
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "none"), nullptr);
  EXPECT_EQ(central.findRsrcByName(LISTRG, "node1"), nullptr);
  zv_resource_handle_t h = nodeHandle(2);
  h.header = 0x0001;  // the header takes no part
  EXPECT_EQ(central.findRsrcByRH(LISTNODE, &h), nodes[1].get());
  // 0x1003 is 0x1000 + 3, the id that SetUp gave the third node.
  unsigned long long id = 0x1003;
  EXPECT_EQ(central.findNodeByID(&id), nodes[2].get());
  EXPECT_EQ(central.nodeNum2nodeObj(2), nodes[1].get());
  EXPECT_EQ(central.nodeNum2nodeObj(7), nullptr);
  EXPECT_EQ(central.nodeNum2Name(3), "node1");
  EXPECT_EQ(central.nodeNum2Name(7), "");
  // Lookups do not move the enumeration cursor.
  EXPECT_EQ(central.getFirst(LISTNODE, false), nodes[0].get());
  central.findRsrcByName(LISTNODE, "node2");
  // getFirst left the cursor on the second node. Had the name lookup in between advanced it, this
  // call would not return that node.
  EXPECT_EQ(central.getNext(LISTNODE, false), nodes[1].get());
}

// Names are found through an index: it must follow every rename and every way of leaving or
// joining a list, and on a shared name the object earliest in the list wins, whatever the
// order of the renames.
TEST_F(LookupTest, NamesFollowRenamesAndRemovals) {
  // The fixture's vector owns the nodes, so these pointers stay valid while the central lists drop
  // and regain them below.
  Node *first = nodes[0].get(), *second = nodes[1].get(), *third = nodes[2].get();
  first->modifyName("alpha");
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "alpha"), first);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), third);
  second->setName("node1");
  // The second and third nodes now share node1. The third has carried the name for longer, but the
  // second stands earlier in the list, and position decides.
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), second);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node2"), nullptr);
  first->setName("node1");
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), first);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "alpha"), nullptr);
  // Names are compared with regard to case.
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "NODE1"), nullptr);

  central.removeThis(LISTNODE, first);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), second);
  EXPECT_EQ(central.getFirst(LISTNODE, true), second);  // the enumeration takes it off the list
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), third);
  // Appended again, the first node now comes after the third.
  central.enqueue(LISTNODE, first);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), third);
  // The list is third, first. Once the third gives up the name, the first node is the only holder
  // of node1 left, though it was hidden behind the third until now.
  third->setName("gamma");
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), first);
  // The last element is the first node, so this erases the only holder of node1 and leaves the
  // third alone on the list.
  central.eraseThis(LISTNODE, central.lastElmt(LISTNODE));
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "node1"), nullptr);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "gamma"), third);
  ResBase *taken = nullptr;
  central.dequeue(LISTNODE, taken);
  EXPECT_EQ(taken, third);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "gamma"), nullptr);
  // Renamed while on no list: found by its new name once appended.
  third->setName("delta");
  central.enqueue(LISTNODE, third);
  EXPECT_EQ(central.findRsrcByName(LISTNODE, "delta"), third);
  EXPECT_EQ(central.getCount(LISTNODE), 1);
}

TEST_F(LookupTest, ExcludedNodesAreMarkedAndKept) {
  zv_resource_handle_t two = nodeHandle(2), three = nodeHandle(3), unknown = nodeHandle(9);
  zv_array_t *handles = cu_new_array_1(3);
  handles->elements[0].handle = &three;
  handles->elements[1].handle = &unknown;
  handles->elements[2].handle = &two;
  central.setExcludedNodes(handles);
  // Only the array is freed; the handles it pointed to are locals. Marking comes afterwards, so
  // setExcludedNodes must not rely on the caller's array staying alive.
  std::free(handles);
  central.markNodeExcluded();
  std::vector<Node *> excluded = central.getExcludedList();
  // Three handles went in, but serial 9 belongs to no node and is passed over, which leaves two.
  ASSERT_EQ(excluded.size(), 2u);
  // The list is ordered by node address, not by the order of the handles given. Which node has the
  // lower address depends on the allocator, so both arrangements are accepted below.
  EXPECT_TRUE(excluded[0] < excluded[1]);
  EXPECT_TRUE((excluded[0] == nodes[1].get() && excluded[1] == nodes[2].get()) ||
              (excluded[0] == nodes[2].get() && excluded[1] == nodes[1].get()));
}

TEST(TOLVASubscribers, ConsumerNamesJoinedByBlanks) {
  auto subscription = [](const char *consumer) {
    zv_structured_data_t *sd = cu_new_sd_1(2);
    sd->elements[0].data_type = ZV_CHAR_PTR;
    sd->elements[0].value.text = strdup(consumer);
    return sd;
  };
  auto run = [](std::vector<zv_structured_data_t *> list) {
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) array->elements[i].sd = list[i];
    char *out = nullptr;
    EXPECT_TRUE(TOLVA::validateSubscribers(array, &out));
    // A std::string must not be built from a null pointer; the substitute text turns a missing
    // result into a failed comparison instead of a crash.
    std::string text = out ? out : "(null)";
    std::free(out);
    cu_free_array_1(ZV_SD_PTR_ARRAY, array);
    return text;
  };
  EXPECT_EQ(run({subscription("a"), subscription("b")}), "a b");
  EXPECT_EQ(run({subscription(""), subscription("")}), " ");
  char *out = nullptr;
  // A null array is accepted as well and still yields a text that the caller has to free.
  EXPECT_TRUE(TOLVA::validateSubscribers(nullptr, &out));
  EXPECT_STREQ(out, "");
  std::free(out);
}

TEST(TOLVAHelpers, CurrentTimeFollowsTheProcessClock) {
  // The count is in microseconds: 1,700,000,000 whole seconds and 123,456 microseconds, which make
  // 123,456,000 nanoseconds.
  dorv_base::VirtualClock clock(dorv_base::Clock::TimePoint(std::chrono::microseconds(1'700'000'000'123'456)));
  dorv_base::setProcessClock(&clock);
  timespec now{};
  getCurrentTime(&now);
  // The clock is a local object, so the process must stop using it before this test returns.
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(now.tv_sec, 1'700'000'000);
  EXPECT_EQ(now.tv_nsec, 123'456'000);
}
