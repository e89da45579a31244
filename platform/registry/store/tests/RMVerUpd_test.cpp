/*
 * Tests versioned updates between registries by giving each simulated node its own database file,
 * updater and recording observer. Changes are collected on one updater, turned into a buffer by
 * getUpdates() or bldChanges(), and passed to applyUpdates() on one or more nodes, followed by
 * commitUpdates() or abortUpdates(). The tests compare versions, stored rows and the order of
 * observer events after these steps. Further cases feed in damaged buffers, reopen the file, and
 * kill a process during its commit.
 */
#include "platform/registry/store/RMVerUpd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace dorv_registry_test {
namespace {

using dorv_registry::RegistryError;
using namespace dorv_rmf2v;

// The number by which updater calls name the test class. It has to match the entry in OBJECTS; 99,
// which is not listed there, serves as an unknown class.
constexpr uint32_t CLASS_NUMBER = 7;
const RMVerUpdObject OBJECTS[] = {{RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

// Records what the updater reports, as "applied add 3", "committed change 1", ...
class Recorder : public RMApplyObserver {
 public:
  std::vector<std::string> events;
  // Gains one entry per reported change and phase, so a change that is applied and then committed
  // leaves two. Clearing events does not clear this list.
  std::vector<std::vector<int32_t>> changedIds;  // the attribute ids of each change reported
  void resourceAdded(RMUpdatePhase p, uint32_t, const RMClassDef &, const zv_resource_handle_t &h,
                     const rm_attribute_value_t *, uint32_t) override {
    record(p, "add", h);
  }
  void resourceChanged(RMUpdatePhase p, uint32_t, const RMClassDef &, const zv_resource_handle_t &h,
                       const rm_attribute_value_t *values, uint32_t count) override {
    record(p, "change", h);
    // An entry is made even for a change without values, which would then show up as an empty
    // list.
    std::vector<int32_t> &ids = changedIds.emplace_back();
    for (uint32_t i = 0; i < count; ++i) ids.push_back(values[i].attribute_id);
  }
  void resourceDeleted(RMUpdatePhase p, uint32_t, const RMClassDef &, const zv_resource_handle_t &h) override {
    record(p, "delete", h);
  }
  void classChanged(RMUpdatePhase p, uint32_t, const RMClassDef &def, const rm_attribute_value_t *,
                    uint32_t) override {
    events.push_back(phase(p) + " class " + def.pClassName);
  }

 private:
  static std::string phase(RMUpdatePhase p) {
    return p == RMUpdatePhase::Applied ? "applied" : p == RMUpdatePhase::Committed ? "committed" : "aborted";
  }
  void record(RMUpdatePhase p, const char *what, const zv_resource_handle_t &h) {
    // The last word of the handle is the serial given to handle(), which keeps the expected events
    // short.
    events.push_back(phase(p) + " " + what + " " + std::to_string(h.id[3]));
  }
};

// One node: its registry file, tree, observer and updater.
class Node : public RMVerUpdHost {
 public:
  // The updater is created in the body, when tree and recorder already exist, because it receives
  // this node as its host and may ask for both.
  explicit Node(const std::string &file) : tree(file) { updater = std::make_unique<RMVerUpd>(OBJECTS, 1, this, "cluster"); }
  RMTree *getTree() override { return &tree; }
  RMApplyObserver *getApplyObserver() override { return &recorder; }

  // If applying throws, the commit is not reached and the exception goes to the test.
  void apply_and_commit(const std::string &buffer) {
    updater->applyUpdates(buffer);
    updater->commitUpdates();
  }
  // Every row as "serial:name:count", in row order, and the class's Owner.
  std::vector<std::string> rows() {
    // Creates the table if the file has none yet, so a node that has not applied anything can be
    // listed too and yields just the owner entry.
    RMTable *t = RMCreateResourceTable(&tree, "/VEK/RegTest/Resources", RESOURCE_ATTRS, COLUMN_COUNT, "ResourceHandle", 0, 1);
    std::vector<std::string> out;
    for (uint32_t r = 0; r < t->getRowCount(); ++r) {
      // All three start as zero, so a column without a value reads as a null pointer or 0.
      zv_value_t h = dorv_registry::NO_VALUE, name = h, count = h;
      t->getFieldsByIndexV(r, 3, "ResourceHandle", &h, "Name", &name, "Count", &count);
      // A missing name becomes an empty string, since a null pointer cannot be appended. The line
      // is complete before the handle and the name are freed below.
      out.push_back(std::to_string(h.handle->id[3]) + ":" + (name.text ? name.text : "") + ":" + std::to_string(count.i32));
      cu_free_value_1(ZV_RSRC_HANDLE_PTR, &h);
      cu_free_value_1(ZV_CHAR_PTR, &name);
    }
    tree.closeTable(t);
    RMTable *c = RMCreateClassTable(&tree, "/VEK/RegTest/Class", CLASS_ATTRS, 3, "Variety");
    Row owner({2});
    c->getFieldsByIndex(0, owner.data(), owner.size());
    // The owner is always the last entry, so the list is one longer than the number of rows.
    out.push_back(std::string("owner:") + (owner[0].text ? owner[0].text : ""));
    tree.closeTable(c);
    return out;
  }

  // Members are destroyed in reverse order: the updater goes first, while the recorder and the
  // tree it works with still exist.
  RMTree tree;
  Recorder recorder;
  std::unique_ptr<RMVerUpd> updater;
};

// Collects an add without applying it. The values and the handle end with this function, so the
// updater has to take what it needs during the call.
void add(RMVerUpd &u, uint32_t serial, const std::string &name, int32_t count) {
  Values v;
  Values::row(v, serial, name, count);
  const zv_resource_handle_t h = handle(serial);
  u.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
}

class RMVerUpdTest : public ::testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(RMVerUpdTest, OneBufferBringsThreeNodesToOneVersion) {
  // Each node has its own file, so the buffer is all that passes between them.
  Node a(folder.file("a.db")), b(folder.file("b.db")), c(folder.file("c.db"));
  add(*a.updater, 1, "web", 1);
  add(*a.updater, 2, "db", 2);
  Values owner;
  owner.text(2, "ops");
  a.updater->chgClass(CLASS_NUMBER, owner.data(), owner.size(), nullptr);
  EXPECT_EQ(a.rows(), (std::vector<std::string>{"owner:"}));  // collected only
  const std::string first = a.updater->getUpdates();
  // The collecting node applies its own buffer like the others, since collecting left its rows
  // unchanged.
  for (Node *n : {&a, &b, &c}) {
    n->updater->applyUpdates(first);
    // Between apply and commit the two versions differ: applied is 1 while committed is still 0.
    EXPECT_EQ(n->updater->getAppliedVersion(), 1u);
    EXPECT_EQ(n->updater->getCommittedVersion(), 0u);
    EXPECT_EQ(n->updater->commitUpdates(), 1u);
  }
  // Empties the collected list, so the second buffer holds just the change, delete and add that
  // follow.
  a.updater->clearUpdates();
  // Events keep the order of collection, and the whole applied phase is reported before the
  // committed phase begins.
  EXPECT_EQ(b.recorder.events, (std::vector<std::string>{"applied add 1", "applied add 2", "applied class VEK.RegTest",
                                                         "committed add 1", "committed add 2",
                                                         "committed class VEK.RegTest"}));

  Values change;
  // Only Count is sent, so row 2 has to keep its name and end as 2:db:20.
  change.i32(COUNT, 20);
  const zv_resource_handle_t two = handle(2), one = handle(1);
  a.updater->chgResource(CLASS_NUMBER, &two, change.data(), change.size(), nullptr);
  a.updater->delResource(CLASS_NUMBER, &one, nullptr);
  add(*a.updater, 3, "cache", 3);
  const std::string second = a.updater->getUpdates();
  a.updater->clearUpdates();
  b.recorder.events.clear();
  for (Node *n : {&a, &b, &c}) n->apply_and_commit(second);
  for (Node *n : {&a, &b, &c}) {
    EXPECT_EQ(n->updater->getCommittedVersion(), 2u);
    // Row 1 is deleted, row 3 comes after row 2, and the owner from the first version remains.
    EXPECT_EQ(n->rows(), (std::vector<std::string>{"2:db:20", "3:cache:3", "owner:ops"}));
  }
  EXPECT_EQ(b.recorder.events, (std::vector<std::string>{"applied change 2", "applied delete 1", "applied add 3",
                                                         "committed change 2", "committed delete 1", "committed add 3"}));

  // An aborted update leaves version and rows as they were.
  add(*a.updater, 4, "lost", 4);
  // Built on committed version 2, so applying it gives version 3 until the abort takes that back
  // to 2.
  const std::string third = a.updater->getUpdates();
  b.recorder.events.clear();
  b.updater->applyUpdates(third);
  EXPECT_EQ(b.updater->getAppliedVersion(), 3u);
  b.updater->abortUpdates();
  EXPECT_EQ(b.updater->getAppliedVersion(), 2u);
  EXPECT_EQ(b.rows(), (std::vector<std::string>{"2:db:20", "3:cache:3", "owner:ops"}));
  // The observer hears of the abort for the same resource, which lets it undo what it did on the
  // applied event.
  EXPECT_EQ(b.recorder.events, (std::vector<std::string>{"applied add 4", "aborted add 4"}));
}

TEST_F(RMVerUpdTest, WholeConfigurationReplacesAStaleNodesRows) {
  // The first node reaches version 2 with 1:web:1 and 2:db:9. The stale one stays at version 1
  // with 2:db:2 and 5:gone:5, so the two differ by a missing row, a changed row and a surplus row.
  Node a(folder.file("a.db")), stale(folder.file("stale.db"));
  add(*a.updater, 1, "web", 1);
  add(*a.updater, 2, "db", 2);
  a.apply_and_commit(a.updater->getUpdates());
  a.updater->clearUpdates();
  Values change;
  change.i32(COUNT, 9);
  const zv_resource_handle_t two = handle(2);
  a.updater->chgResource(CLASS_NUMBER, &two, change.data(), change.size(), nullptr);
  a.apply_and_commit(a.updater->getUpdates());
  a.updater->clearUpdates();

  add(*stale.updater, 2, "db", 2);
  add(*stale.updater, 5, "gone", 5);
  stale.apply_and_commit(stale.updater->getUpdates());
  stale.updater->clearUpdates();
  // The adds of its own first version are dropped, so the events below come from the whole
  // configuration alone.
  stale.recorder.events.clear();

  // One buffer takes the stale node from version 1 to 2, whatever it held before: row 1 is added,
  // row 2 changes its count from 2 to 9, and row 5 is deleted.
  stale.apply_and_commit(a.updater->bldChanges());
  EXPECT_EQ(stale.updater->getCommittedVersion(), a.updater->getCommittedVersion());
  EXPECT_EQ(stale.rows(), a.rows());
  // There is no class event, because both nodes hold the same class attributes.
  EXPECT_EQ(stale.recorder.events, (std::vector<std::string>{"applied add 1", "applied change 2", "applied delete 5",
                                                             "committed add 1", "committed change 2",
                                                             "committed delete 5"}));
  // Only what differs is reported changed: a control point sees no attribute it did not have.
  for (const std::vector<int32_t> &ids : stale.recorder.changedIds) EXPECT_EQ(ids, std::vector<int32_t>{COUNT});
}

TEST_F(RMVerUpdTest, RefusesWhatItCannotApplyAndKeepsWorking) {
  Node a(folder.file("a.db"));
  const zv_resource_handle_t one = handle(1);
  Values wrong;
  wrong.u32(NAME, 1);
  // A wrong data type is refused while collecting, before a buffer exists.
  EXPECT_THROW(a.updater->chgResource(CLASS_NUMBER, &one, wrong.data(), wrong.size(), nullptr), RegistryError);
  EXPECT_THROW(a.updater->delResource(99, &one, nullptr), RegistryError);
  EXPECT_THROW(a.updater->delResource(CLASS_NUMBER, nullptr, nullptr), RegistryError);
  zv_structured_data_t *sd = Values::sub("x", 1);
  // The last argument is refused when it is not null. The test still owns the structured data and
  // frees it afterwards.
  EXPECT_THROW(a.updater->delResource(CLASS_NUMBER, &one, sd), RegistryError);
  cu_free_sd_1(sd);
  // None of the refused calls left anything in the list, and an empty list gives an empty buffer.
  EXPECT_FALSE(a.updater->hasUpdates());
  EXPECT_EQ(a.updater->getUpdates(), "");

  Values change;
  change.i32(COUNT, 3);
  // Collecting does not check that the row exists; applying does.
  a.updater->chgResource(CLASS_NUMBER, &one, change.data(), change.size(), nullptr);  // no such row
  const std::string missing_row = a.updater->getUpdates();
  a.updater->clearUpdates();
  EXPECT_THROW(a.updater->applyUpdates(missing_row), RegistryError);
  // The cuts are an empty buffer, its first 3 bytes, half of it, and all but the last byte.
  for (size_t cut : {size_t{0}, size_t{3}, missing_row.size() / 2, missing_row.size() - 1})
    EXPECT_THROW(a.updater->applyUpdates(missing_row.substr(0, cut)), RegistryError) << cut;
  std::string foreign = missing_row;
  foreign[0] = 'X';
  EXPECT_THROW(a.updater->applyUpdates(foreign), RegistryError);
  // Nothing is applied at this point, so there is nothing to commit.
  EXPECT_THROW(a.updater->commitUpdates(), RegistryError);
  // A refused buffer must not reach the observer, not even for the part read before the failure.
  EXPECT_TRUE(a.recorder.events.empty());

  add(*a.updater, 1, "web", 1);
  const std::string good = a.updater->getUpdates();
  a.updater->applyUpdates(good);
  // A second buffer is refused while one waits for its commit. The waiting one is not disturbed
  // and still commits as version 1.
  EXPECT_THROW(a.updater->applyUpdates(good), RegistryError);
  EXPECT_EQ(a.updater->commitUpdates(), 1u);
}

TEST_F(RMVerUpdTest, TestHookMakesAppliesFailUntilUsedUp) {
  Node a(folder.file("a.db"));
  add(*a.updater, 1, "web", 1);
  const std::string buffer = a.updater->getUpdates();
  // The next two applies fail and the third one works. The same buffer can be used throughout,
  // because a failed apply leaves the version at 0.
  a.updater->failNextApplies(2);
  EXPECT_THROW(a.updater->applyUpdates(buffer), RegistryError);
  EXPECT_THROW(a.updater->applyUpdates(buffer), RegistryError);
  EXPECT_TRUE(a.recorder.events.empty()) << "a failed apply applies nothing";
  a.updater->applyUpdates(buffer);
  EXPECT_EQ(a.updater->commitUpdates(), 1u);
}

// Every single damaged byte of a buffer is either refused or still applies as a buffer;
// nothing reads beyond the buffer or allocates what its counts pretend.
TEST_F(RMVerUpdTest, DamagedBuffersAreRefusedOrHarmless) {
  Node a(folder.file("a.db"));
  Values v;
  Values::row(v, 1, "web", 1);
  // Arrays of texts, structured data and handles bring nested counts, lengths and presence bytes
  // into the buffer, so the damage hits those as well.
  v.texts(NODES, {"n1"}).sds(SUBS, {{"c", 1}}).handles(MEMBERS, {handle(3)});
  const zv_resource_handle_t h = handle(1);
  a.updater->addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
  const std::string good = a.updater->getUpdates();
  for (size_t i = 0; i < good.size(); ++i) {
    // The three masks flip the lowest bit, the highest bit and all bits of the byte, so a small
    // count becomes slightly wrong, very large or inverted.
    for (const char flip : {'\x01', '\x80', '\xff'}) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      try {
        a.updater->applyUpdates(bad);
        // Damage inside a name, for instance, can still give a valid buffer. Aborting returns to
        // version 0; otherwise the next apply would be refused for the waiting update and test
        // nothing.
        a.updater->abortUpdates();
      } catch (const RegistryError &) {
      }
    }
  }
  EXPECT_EQ(a.updater->getCommittedVersion(), 0u);
  // After all the rounds the undamaged buffer still applies, and its row is the only one.
  a.apply_and_commit(good);
  EXPECT_EQ(a.rows(), (std::vector<std::string>{"1:web:1", "owner:"}));
}

TEST_F(RMVerUpdTest, CommittedRowsAndVersionSurviveReopening) {
  const std::string file = folder.file("a.db");
  {
    // The scope ends the first node, so the second one has to read version and rows from the file.
    Node a(file);
    add(*a.updater, 1, "web", 1);
    a.apply_and_commit(a.updater->getUpdates());
  }
  Node again(file);
  EXPECT_EQ(again.updater->getCommittedVersion(), 1u);
  EXPECT_EQ(again.rows(), (std::vector<std::string>{"1:web:1", "owner:"}));
}

// A process killed with SIGKILL while it commits leaves either the previous committed version
// with its rows or the new one with all of its rows, and a registry that can be used.
TEST_F(RMVerUpdTest, KillDuringCommitLeavesACommittedVersion) {
  const std::string file = folder.file("a.db");
  {
    // This node is closed before the fork, because an open SQLite connection must not be carried
    // into a child process.
    Node a(file);
    add(*a.updater, 1, "web", 1);
    a.apply_and_commit(a.updater->getUpdates());
  }
  // With 200 characters per name this makes about 4 MB of text, well beyond the 1 MiB of log that
  // the parent waits for.
  constexpr uint32_t ROWS = 20000;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Node n(file);
    const std::string filler(200, 'x');
    // Serials start at 100, clear of row 1, which is already committed.
    for (uint32_t i = 0; i < ROWS; ++i) add(*n.updater, 100 + i, filler, static_cast<int32_t>(i));
    n.updater->applyUpdates(n.updater->getUpdates());
    // Tells the parent that the update is applied and the commit is next. Exit code 2 marks a
    // failed write, which the parent does not accept.
    if (write(ready[1], "c", 1) != 1) _exit(2);
    n.updater->commitUpdates();
    // Leaves without running destructors or the test framework's own exit code in the child.
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies early ends the read with 0
  // bytes instead of blocking it forever.
  close(ready[1]);
  char signal_byte = 0;
  ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);
  close(ready[0]);
  // Kill once the commit has written a good part of its pages, or at once if it finished.
  const std::string wal = file + "-wal";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // Ends at the deadline, when the child has exited, or when the log is large enough. waitpid
  // returns 0 as long as the child runs.
  while (std::chrono::steady_clock::now() < deadline && waitpid(child, &status, WNOHANG) == 0) {
    std::error_code ec;
    // On an error, such as a log that does not exist yet, file_size returns the largest possible
    // number, so the error has to be checked too.
    if (std::filesystem::file_size(wal, ec) > 1024 * 1024 && !ec) break;
    std::this_thread::yield();
  }
  kill(child, SIGKILL);
  // If the loop has already collected the child, this call fails and leaves the status from the
  // loop in place.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

  Node after(file);
  const std::vector<std::string> rows = after.rows();
  // Either version is a correct outcome, depending on how far the commit got, but the rows have to
  // belong to the version found.
  if (after.updater->getCommittedVersion() == 1u) {
    EXPECT_EQ(rows, (std::vector<std::string>{"1:web:1", "owner:"}));
  } else {
    EXPECT_EQ(after.updater->getCommittedVersion(), 2u);
    // The 20000 new rows, the earlier row 1 and the owner entry make 20002.
    EXPECT_EQ(rows.size(), ROWS + 2);
  }
  // Serial 2 is free in both outcomes, so this add shows that the registry still accepts updates
  // after the kill.
  add(*after.updater, 2, "db", 2);
  const uint64_t before = after.updater->getCommittedVersion();
  after.apply_and_commit(after.updater->getUpdates());
  // The version before is 1 or 2, so the check is relative to it.
  EXPECT_EQ(after.updater->getCommittedVersion(), before + 1);
}

}  // namespace
}  // namespace dorv_registry_test
