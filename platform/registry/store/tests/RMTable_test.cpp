/*
 * Exercises registry tables through their public calls against a real database file in a temporary
 * folder. Open creates or reopens the class table and the resource table of the test class, and
 * each test then writes rows, reads them back by index, key or select, or provokes a refusal.
 * Values that a read hands out belong to the test and are freed by a Row or by an explicit call.
 * Tables, including those a select returns, go back to the tree that opened them before that tree
 * ends.
 */
#include "platform/registry/store/RMTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/NodePath.h"
#include "platform/registry/select/SelectError.h"
#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace dorv_registry_test {
namespace {

using dorv_registry::RegistryError;

class RMTableTest : public ::testing::Test {
 protected:
  // One session on a registry file. Constructing a second one on the same file, after the first
  // has gone, shows what was really stored.
  struct Open {
    // The tree is mounted just for creating the tables; the tests go on using both tables after
    // the unmount.
    explicit Open(const std::string &file) : tree(file) {
      tree.mountTree();
      classes = RMCreateClassTable(&tree, "/VEK/RegTest/Class", CLASS_ATTRS, 3, "Variety");
      // The final 1 lets the call create a missing table; with 0 there, a missing path is refused.
      resources = RMCreateResourceTable(&tree, "/VEK/RegTest/Resources", RESOURCE_ATTRS, COLUMN_COUNT,
                                        "ResourceHandle", 0, 1);
      tree.unmountTree();
    }
    // The body runs before the tree member is destroyed, so both tables are closed while their
    // tree still exists.
    ~Open() {
      tree.closeTable(classes);
      tree.closeTable(resources);
    }
    RMTree tree;
    RMTable *classes;
    RMTable *resources;
  };

  // Adds serials 1 to 4 in list order: web, db, web-backup, cache. The expected results of the
  // selects depend on this order and on these counts, nodes and families. Each row also gets a
  // second subscription, log with family 1.
  void add_named_rows(RMTable *t) {
    const struct {
      const char *name;
      int32_t count;
      std::vector<std::string> nodes;
      uint32_t family;
    } rows[] = {{"web", 1, {"n1", "n2"}, 2}, {"db", 5, {"n2"}, 4}, {"web-backup", -2, {}, 2}, {"cache", 5, {"n3"}, 8}};
    uint32_t serial = 1;
    for (const auto &r : rows) {
      Values v;
      Values::row(v, serial++, r.name, r.count);
      v.texts(NODES, r.nodes).sds(SUBS, {{"console", r.family}, {"log", 1}});
      t->addRow(v.data(), v.size());
    }
  }

  // Returns the Name of each row the select finds, in result order. The result holds the Name
  // column alone, although the expression may test other columns.
  static std::vector<std::string> select_names(Open &db, const char *select) {
    const char *names[] = {"Name"};
    RMTable *result = db.resources->select(names, 1, select);
    std::vector<std::string> found;
    RMTableMetadata *m = result->getMetadata();
    EXPECT_EQ(m->columnCount, 1u);
    for (uint32_t r = 0; r < m->rowCount; ++r) {
      zv_value_t name = dorv_registry::NO_VALUE;
      result->getFieldsByIndexV(r, 1, "Name", &name);
      // The string copies the text, so the value can be freed right after. This needs a row with a
      // name, as a null text cannot become a string.
      found.emplace_back(name.text);
      cu_free_value_1(ZV_CHAR_PTR, &name);
    }
    // The metadata goes back to the table it came from, so this comes before closing the result.
    result->freeMetadata(m);
    db.tree.closeTable(result);
    return found;
  }

  TempFolder folder;
};

TEST_F(RMTableTest, RowsOfEveryTypeSurviveReopening) {
  {
    // The inner scope closes tables and tree, so the reads further down can rely on nothing but
    // the file.
    Open db(folder.file("registry.db"));
    Values v;
    v.handle_value(HANDLE, handle(1))
        .text(NAME, "web")
        .i32(COUNT, -4)
        .f64(RATIO, 0.25)
        .texts(NODES, {"n1", "n2"})
        .handles(MEMBERS, {handle(8), handle(9)})
        .binary(DATA, std::string("a\0b", 3))
        .sd(SUB, "console", 3)
        .sds(SUBS, {{"a", 1}, {"b", 2}});
    db.resources->addRow(v.data(), v.size());
    Values second;
    Values::row(second, 2, "db", 3);
    db.resources->addRow(second.data(), second.size());
    Values owner;
    // Id 2 is Owner. The class table has its single row 0 from the start, so the value is set
    // without adding a row.
    owner.text(2, "ops");
    db.classes->setFieldsByIndex(0, owner.data(), owner.size());
  }
  Open db(folder.file("registry.db"));
  ASSERT_EQ(db.resources->getRowCount(), 2u);
  // All ids are listed in column order, so here the position in row happens to equal the column
  // number.
  Row row({HANDLE, VARIETY, NAME, COUNT, RATIO, NODES, MEMBERS, DATA, SUB, SUBS});
  zv_value_t key{.handle = nullptr};
  zv_resource_handle_t wanted = handle(1);
  wanted.header = 0x4000;  // the header takes no part in finding a resource
  // The key points to a local handle that the test keeps, so it is not freed as a value.
  key.handle = &wanted;
  ASSERT_TRUE(db.resources->getFieldsByKey(key, ZV_RSRC_HANDLE_PTR, row.data(), row.size()));
  EXPECT_EQ(row[0].handle->id[3], 1u);
  // The row gives back the stored header 0x4001, not the 0x4000 of the key.
  EXPECT_EQ(row[0].handle->header, 0x4001);
  EXPECT_EQ(row[1].u32, 1u);  // the default
  EXPECT_STREQ(row[2].text, "web");
  EXPECT_EQ(row[3].i32, -4);
  EXPECT_EQ(row[4].f64, 0.25);
  ASSERT_EQ(row[5].array->element_count, 2u);
  EXPECT_STREQ(row[5].array->elements[1].text, "n2");
  EXPECT_EQ(row[6].array->elements[1].handle->id[3], 9u);
  // Comparing with the length included shows that the zero byte in the middle did not cut the data
  // to one byte.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(row[7].binary->data), row[7].binary->length), std::string("a\0b", 3));
  EXPECT_STREQ(row[8].sd->elements[0].value.text, "console");
  EXPECT_EQ(row[8].sd->elements[1].value.u32, 3u);
  EXPECT_STREQ(row[9].array->elements[1].sd->elements[0].value.text, "b");

  // Both start as zero. Of the two, the text alone owns memory and has to be freed after the read.
  zv_value_t name = dorv_registry::NO_VALUE, count = name;
  db.resources->getFieldsByIndexV(1, 2, "Name", &name, "Count", &count);
  EXPECT_STREQ(name.text, "db");
  EXPECT_EQ(count.i32, 3);
  cu_free_value_1(ZV_CHAR_PTR, &name);

  Row cls({0, 1, 2});
  db.classes->getFieldsByIndex(0, cls.data(), cls.size());
  EXPECT_EQ(cls[0].u32, 1u);
  // Limit was not set, so it reads its default 7 next to the stored Owner.
  EXPECT_EQ(cls[1].u32, 7u);
  EXPECT_STREQ(cls[2].text, "ops");
  EXPECT_EQ(db.classes->getRowCount(), 1u);

  EXPECT_TRUE(db.resources->deleteRowByKey(key, ZV_RSRC_HANDLE_PTR));
  // Deleting a row that is already gone returns false rather than throwing, and leaves the other
  // row in place.
  EXPECT_FALSE(db.resources->deleteRowByKey(key, ZV_RSRC_HANDLE_PTR));
  EXPECT_EQ(db.resources->getRowCount(), 1u);
}

TEST_F(RMTableTest, SelectFindsTheMatchingRows) {
  Open db(folder.file("registry.db"));
  add_named_rows(db.resources);
  // Expected names stand in row order. For example, Count > 0 keeps web, db and cache, and the
  // negated pattern then drops cache. The two handle cases show that leading zeros make no
  // difference: serial 2 finds db, serial 3 finds web-backup.
  const struct {
    const char *select;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"web", "db", "web-backup", "cache"}},
      {"Name == \"db\"", {"db"}},
      {"Count=5", {"db", "cache"}},
      {"Count > 0 && !(Name =~ '^c')", {"web", "db"}},
      {"Name =~ \"^web\" || Count < -1", {"web", "web-backup"}},
      {"NodeNames |< \"n2\"", {"web", "db"}},
      {"Subscription.EventFamily |< 8", {"cache"}},
      {"Subscription.Consumer |< {\"log\", \"console\"} && Count != 5", {"web", "web-backup"}},
      {"ResourceHandle == \"0x4001 0x42 0x0 0x7 0x0 0x2\"", {"db"}},
      {"ResourceHandle == \"0x4001 0x0042 0x00000000 0x00000007 0x00000000 0x00000003\"", {"web-backup"}},
      {"Variety == 1 && Ratio < 1", {}},  // no Ratio was given: no row has a value
  };
  for (const auto &c : cases) EXPECT_EQ(select_names(db, c.select), c.names) << c.select;

  const char *names[] = {"Name"};
  try {
    db.resources->select(names, 1, "Count == 5 &&");
    FAIL();
  } catch (const dorv_select::SelectError &e) {
    // The expression has 13 characters and breaks off where an operand is due, so position 14 is
    // one past its end, counted from 1.
    EXPECT_EQ(e.position(), 14u);
  }
  EXPECT_THROW(db.resources->select(names, 1, "Nope == 1"), dorv_select::SelectError);
  const char *unknown[] = {"Nope"};
  // An unknown name among the requested columns is a RegistryError, whereas one inside the
  // expression is a SelectError.
  EXPECT_THROW(db.resources->select(unknown, 1, ""), RegistryError);
}

TEST_F(RMTableTest, RefusesWhatDoesNotFitAndChangesNothing) {
  Open db(folder.file("registry.db"));
  add_named_rows(db.resources);
  Values wrong_type;
  Values::row(wrong_type, 9, "x", 1);
  // Adds a second entry for Name, this time as an integer.
  wrong_type.u32(NAME, 3);
  EXPECT_THROW(db.resources->addRow(wrong_type.data(), wrong_type.size()), RegistryError);
  Values unknown_id;
  Values::row(unknown_id, 9, "x", 1);
  unknown_id.u32(42, 3);
  EXPECT_THROW(db.resources->addRow(unknown_id.data(), unknown_id.size()), RegistryError);
  Values duplicate;
  // Serial 1 already belongs to web, so the key is taken even though name and count differ.
  Values::row(duplicate, 1, "again", 1);
  EXPECT_THROW(db.resources->addRow(duplicate.data(), duplicate.size()), RegistryError);
  Values no_key;
  no_key.text(NAME, "keyless");
  EXPECT_THROW(db.resources->addRow(no_key.data(), no_key.size()), RegistryError);
  EXPECT_EQ(db.resources->getRowCount(), 4u);
  // The count alone would miss a row that replaced another, so the refused names are searched for
  // as well.
  EXPECT_EQ(select_names(db, "Name == \"again\" || Name == \"x\""), std::vector<std::string>{});

  zv_value_t name = dorv_registry::NO_VALUE;
  // Four rows have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(db.resources->getFieldsByIndexV(4, 1, "Name", &name), RegistryError);
  EXPECT_THROW(db.resources->getFieldsByIndexV(0, 2, "Name", &name), RegistryError);
  EXPECT_THROW(db.resources->getFieldsByIndexV(0, 1, "Nope", &name), RegistryError);
  zv_value_t key{.u32 = 1};
  Row row({NAME});
  // The key column holds handles, so a key of an integer type is refused instead of being looked
  // up.
  EXPECT_THROW(db.resources->getFieldsByKey(key, ZV_UINT32, row.data(), row.size()), RegistryError);

  // Another definition of a stored attribute is refused; added attributes join the table.
  RMPersAttrDefs renamed[COLUMN_COUNT];
  std::copy(std::begin(RESOURCE_ATTRS), std::end(RESOURCE_ATTRS), renamed);
  // The name changes while id and type stay, so the name is what conflicts with the stored table.
  renamed[NAME].pName = "Label";
  RMTree other(folder.file("registry.db"));
  EXPECT_THROW(RMCreateResourceTable(&other, "/VEK/RegTest/Resources", renamed, COLUMN_COUNT, "ResourceHandle", 0, 1),
               RegistryError);
  EXPECT_THROW(RMCreateResourceTable(&other, "/VEK/RegTest/Missing", RESOURCE_ATTRS, COLUMN_COUNT, "ResourceHandle", 0, 0),
               RegistryError);
  const zv_value_t zero[] = {{.u32 = 0}};
  // The first three definitions stay as stored and the new one goes to the end, so existing ids
  // keep their meaning and Added becomes id 3.
  const RMPersAttrDefs longer[] = {CLASS_ATTRS[0], CLASS_ATTRS[1], CLASS_ATTRS[2],
                                   {"Added", ZV_UINT32, nullptr, zero, 1, 0x01, 2}};
  RMTable *classes = RMCreateClassTable(&other, "/VEK/RegTest/Class", longer, 4, "Variety");
  // Reads the row that existed before the column did: Limit keeps 7 and Added shows its default 0.
  Row cls({1, 3});
  classes->getFieldsByIndex(0, cls.data(), cls.size());
  EXPECT_EQ(cls[0].u32, 7u);
  EXPECT_EQ(cls[1].u32, 0u);
  other.closeTable(classes);
}

TEST_F(RMTableTest, TheNodesRegistryLivesUnderTheNodeRoot) {
  // Set before the tree is constructed without a file name, which is the case where the location
  // comes from the node root.
  setenv(dorv_base::NODE_ROOT_ENV, folder.path().c_str(), 1);
  {
    RMTree tree;
    tree.mountTree();
    tree.unmountTree();
  }
  // The environment belongs to the whole process, so it is reset before other tests run.
  unsetenv(dorv_base::NODE_ROOT_ENV);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/var/zv/registry/registry.db"));
}

}  // namespace
}  // namespace dorv_registry_test
