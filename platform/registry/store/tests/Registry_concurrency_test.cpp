// Several threads on one tree: direct row writes, versioned updates, selects and reads at
// once, as the framework's command threads, the group-services threads and the init thread
// use a resource manager's registry.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/SqliteDatabase.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace dorv_registry_test {
namespace {

using namespace dorv_rmf2v;

constexpr uint32_t CLASS_NUMBER = 7;
const RMVerUpdObject OBJECTS[] = {{RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

// With a null observer, applying updates touches only the tree, so the test meets no callbacks
// from the updater.
struct Host : RMVerUpdHost {
  explicit Host(const std::string &file) : tree(file) {}
  RMTree *getTree() override { return &tree; }
  RMApplyObserver *getApplyObserver() override { return nullptr; }
  RMTree tree;
};

// The two writers use separate handle ranges, 1000 to 1039 and 2000 to 2039, so no write replaces
// a row of the other thread and the final counts are exact.
TEST(RegistryConcurrency, WritersUpdatersAndReadersShareOneTree) {
  TempFolder folder;
  Host host(folder.file("registry.db"));
  RMVerUpd updater(OBJECTS, 1, &host, "cluster");
  RMTable *table = RMCreateResourceTable(&host.tree, "/VEK/RegTest/Resources", RESOURCE_ATTRS, COLUMN_COUNT,
                                         "ResourceHandle", 0, 1);
  constexpr uint32_t PER_THREAD = 40;
  // Keeps the reader going for as long as either writer may still run; it is cleared only after
  // both have been joined.
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};

  std::thread direct([&] {
    for (uint32_t i = 0; i < PER_THREAD; ++i) {
      Values v;
      Values::row(v, 1000 + i, "direct", 1);
      table->addRow(v.data(), v.size());
    }
  });
  std::thread versioned([&] {
    // Each turn is a full cycle of add, apply, commit and clear, so each row makes one committed
    // version of its own.
    for (uint32_t i = 0; i < PER_THREAD; ++i) {
      Values v;
      Values::row(v, 2000 + i, "versioned", 2);
      const zv_resource_handle_t h = handle(2000 + i);
      updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
      updater.applyUpdates(updater.getUpdates());
      updater.commitUpdates();
      updater.clearUpdates();
    }
  });
  std::thread reader([&] {
    const char *names[] = {"Name"};
    while (writing) {
      // The condition takes in the rows of both writers, so a result may hold any mix of the two
      // names but no third one.
      RMTable *result = table->select(names, 1, "Count == 1 || Count == 2");
      const uint32_t rows = result->getRowCount();
      for (uint32_t r = 0; r < rows; ++r) {
        zv_value_t name = dorv_registry::NO_VALUE;
        result->getFieldsByIndexV(r, 1, "Name", &name);
        // A missing or foreign name means that a half-written row was seen. The thread only counts
        // it; the expectations are checked after the joins.
        if (!name.text || (std::string(name.text) != "direct" && std::string(name.text) != "versioned")) ++failures;
        cu_free_value_1(ZV_CHAR_PTR, &name);
      }
      host.tree.closeTable(result);
      RMTableMetadata *m = table->getMetadata();
      // The metadata is read after the select and no thread deletes rows, so the table can have
      // grown since but not shrunk.
      if (m->rowCount < rows) ++failures;
      table->freeMetadata(m);
    }
  });
  direct.join();
  versioned.join();
  writing = false;
  reader.join();

  EXPECT_EQ(failures, 0);
  // 40 direct rows and 40 versioned ones make 80.
  EXPECT_EQ(table->getRowCount(), 2 * PER_THREAD);
  // Only the updater's 40 commits raise the version; the direct rows leave it alone.
  EXPECT_EQ(updater.getCommittedVersion(), PER_THREAD);
  host.tree.closeTable(table);
}

// The programs of a node open a new registry at the same moment: every one of them gets it.
TEST(RegistryConcurrency, ProgramsOpeningANewRegistryAtOnceAllGetIt) {
  TempFolder folder;
  const std::string file = folder.file("registry.db");
  constexpr int kOpeners = 8;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i) {
    openers.emplace_back([&] {
      // Works as a start gate: each thread counts itself in and spins until all eight are there,
      // so that the constructors below overlap.
      ++ready;
      while (ready.load() < kOpeners) std::this_thread::yield();
      try {
        dorv_registry::SqliteDatabase db(file);
        db.exec("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
      } catch (const dorv_registry::RegistryError &) {
        // Caught inside the thread, because an exception that leaves a thread's function ends the
        // whole process.
        ++failures;
      }
    });
  }
  for (std::thread &t : openers) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace dorv_registry_test
