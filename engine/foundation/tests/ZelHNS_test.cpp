/*
 * Exercises a name space that files objects under slash-separated paths, creates directories on
 * the way down and drops them again once they hold nothing. Adding an object hands it the interned
 * handle of its path through addedToHNS, and taking it out calls removedFromHNS; Named counts both
 * calls so the tests can check them. The paths are entries of the Structure part's dictionary, so
 * that part has to exist before the root and outlive it.
 */
#include "engine/foundation/ZelHNS.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/ZelPart.h"

namespace {

// Declared ahead because the name space type takes Named as an argument, while Named derives from
// that type's Object.
struct Named;
using HNS = ZelHNS<Named, ZelPart::Structure, 8, 4, 4, 4>;

// Behaves like a resource: it forgets its path when it leaves the name space.
struct Named final : HNS::Object {
  const ZelImmStr &getPathId() const override { return path; }
  void addedToHNS(ZelImmStr::Handle *handle) override {
    path.setHandle(handle);
    ++added;
  }
  void removedFromHNS() override {
    // Gives up the path's use in the dictionary. Objects outlive the root, so a path kept here
    // would leave an entry behind after the root is destroyed, and the last test expects 0.
    path.setToNull();
    ++removed;
  }
  ZelImmStr path;
  int added = 0;
  int removed = 0;
};

class ZelHNSTest : public ::testing::Test {
 protected:
  // The returned pointer stays valid while the vector grows, since only the unique_ptr moves and
  // not the object.
  Named *make() { return objects.emplace_back(std::make_unique<Named>()).get(); }
  Named *add(const char *path) {
    Named *object = make();
    EXPECT_NE(root->add(path, object), nullptr) << path;
    return object;
  }
  std::set<std::string> found(const char *pattern) {
    HNS::ResultSet set;
    // The last argument 1 puts matches into the set and 0 takes them out. Two objects found under
    // the same path text would make count exceed the number of paths.
    const unsigned count = root->find(set, pattern, 1);
    std::set<std::string> paths;
    HNS::ResultSet::Cursor cursor(set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      paths.insert(cursor.element()->getPathId().getText().c_str());
    EXPECT_EQ(count, paths.size()) << pattern;
    return paths;
  }
  std::string dump() {
    std::ostringstream out;
    root->dump(out, nullptr);
    return out.str();
  }

  // Members are destroyed in reverse order: the root, then the objects, then the parts. Moving the
  // parts down would destroy the dictionary while paths still refer to it.
  ZelPart::Structure structure;
  ZelPart::Request request;
  std::vector<std::unique_ptr<Named>> objects;  // outlive the root, as their owners do
  std::optional<HNS::RootDir> root{std::in_place};  // a member of its owner, never new'd
};

TEST_F(ZelHNSTest, AddAndLocate) {
  Named *x = make();
  // The result is the directory that received the object, here the root itself, and null when the
  // add fails.
  EXPECT_EQ(root->add("x", x), &*root);
  EXPECT_EQ(root->locate("x"), x);
  EXPECT_EQ(root->locateDir("x"), nullptr);
  EXPECT_EQ(x->getPathId().getText(), "x");

  // Creates the directories a, a/b and a/b/c; the last one can then look up "d" relative to
  // itself.
  Named *deep = add("a/b/c/d");
  HNS::Dir *c = root->locateDir("a/b/c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getPathId().getText(), "a/b/c");
  EXPECT_EQ(c->locate("d"), deep);
  EXPECT_EQ(root->locate("a/b/c/d"), deep) << "a text with delimiters finds any depth";
  EXPECT_EQ(root->locate(deep->getPathId().getHandle()), deep);
  EXPECT_EQ(root->locateDir(c->getPathId().getHandle()), c);
  EXPECT_EQ(root->locate("a/b/c/e"), nullptr);
  EXPECT_EQ(structure.locateHandle("a/b/c/e"), nullptr) << "a failed lookup interns nothing";
  EXPECT_EQ(root->getNumberOfObjects(), 2u);
  IString path;
  // A directory's built path ends with the delimiter, unlike its path id, and the root's is empty,
  // so appending a name gives a full path. The second call reuses the same string and still yields
  // "", so earlier content does not survive.
  EXPECT_EQ(c->buildPath(path), "a/b/c/");
  EXPECT_EQ(root->buildPath(path), "");
}

TEST_F(ZelHNSTest, ObjectBesideDirectoryOfTheSameName) {
  add("a/b");
  Named *a = add("a");
  EXPECT_EQ(root->locate("a"), a);
  EXPECT_NE(root->locateDir("a"), nullptr);
  // The pattern also yields the object named like the directory before the star. WildcardMatching
  // shows the other case: with an object "a" but no directory "a", the same pattern finds nothing.
  EXPECT_EQ(found("a/*"), (std::set<std::string>{"a", "a/b"}));
}

TEST_F(ZelHNSTest, MalformedPathsChangeNothing) {
  Named *object = make();
  EXPECT_EQ(root->add("/x", object), nullptr);
  EXPECT_EQ(root->add("a//b", object), nullptr);
  EXPECT_EQ(root->locateDir("a"), nullptr) << "the directory the failed add created is gone";
  EXPECT_EQ(object->added, 0);
  EXPECT_EQ(root->getNumberOfObjects(), 0u);
  EXPECT_EQ(root->remove("/x"), 0);
  EXPECT_EQ(root->remove("missing"), 0);
  add("q/r");
  EXPECT_EQ(root->add("q//s", object), nullptr);
  EXPECT_NE(root->locateDir("q"), nullptr) << "a directory that still holds objects stays";
}

TEST_F(ZelHNSTest, AddingUnderATakenPath) {
  Named *first = add("a/x");
  Named *second = make();
  // The form with two arguments replaces the holder of the path: first is told it was removed,
  // second takes its place, and the count stays at 1.
  EXPECT_NE(root->add("a/x", second), nullptr);
  EXPECT_EQ(first->removed, 1);
  EXPECT_TRUE(first->getPathId().isNull());
  EXPECT_EQ(root->locate("a/x"), second);
  EXPECT_EQ(root->getNumberOfObjects(), 1u);
  EXPECT_EQ(root->calcNumOfObjects(1), 1u);

  Named *third = make();
  HNS::Object *existing = nullptr;
  // The form with three arguments leaves the holder in place and reports it through existing;
  // third is never notified. When the path is free, existing is set to null, even if it held a
  // pointer from an earlier call.
  EXPECT_EQ(root->add("a/x", third, existing), nullptr) << "the refusing form";
  EXPECT_EQ(existing, second);
  EXPECT_EQ(third->added, 0);
  EXPECT_NE(root->add("a/y", third, existing), nullptr);
  EXPECT_EQ(existing, nullptr);

  EXPECT_EQ(root->remove("a/x"), 1);
  EXPECT_EQ(root->locate("a/x"), nullptr);
  EXPECT_EQ(root->getNumberOfObjects(), 1u);
}

TEST_F(ZelHNSTest, RemovePrunesEmptyDirectories) {
  Named *only = add("a/b/c");
  add("z");
  // Taking out the only object below "a" empties a/b, which in turn empties a, so both go. The
  // root keeps z, hence the 1 in the dump header.
  EXPECT_EQ(root->remove("a/b/c"), 1);
  EXPECT_EQ(only->removed, 1);
  EXPECT_EQ(root->locateDir("a/b"), nullptr);
  EXPECT_EQ(root->locateDir("a"), nullptr);
  EXPECT_EQ(dump(), "\n--begin----- HNS DUMP --------[ 1 ] --\n/ [ z ]\n--end------- HNS DUMP --------\n");
  EXPECT_EQ(root->remove("a/b/c"), 0);
}

TEST_F(ZelHNSTest, WildcardMatching) {
  for (const char *path : {"c", "x/c", "y/c", "y/d", "y/e/c", "a"}) add(path);
  EXPECT_EQ(found("*"), (std::set<std::string>{"c", "x/c", "y/c", "y/d", "y/e/c", "a"}));
  EXPECT_EQ(found("*/c"), (std::set<std::string>{"x/c", "y/c"}));
  EXPECT_EQ(found("y/*"), (std::set<std::string>{"y/c", "y/d", "y/e/c"}));
  EXPECT_EQ(found("a/*"), std::set<std::string>{}) << "an object without a directory";
  EXPECT_EQ(found("y/d"), std::set<std::string>{"y/d"});
  EXPECT_EQ(found("q/*"), std::set<std::string>{});
  EXPECT_EQ(found("y*"), std::set<std::string>{}) << "a star inside a part is an ordinary character";

  HNS::ResultSet set;
  EXPECT_EQ(root->find(set, "x/c", 1), 1u);
  // Only x/c is in the set, yet x/c and y/c both match, so the result is 2. Adding counts
  // differently: it reports only new members, which is why the second addAllObjects gives 0.
  EXPECT_EQ(root->find(set, "*/c", 0), 2u) << "taking out counts every match, present or not";
  EXPECT_TRUE(set.isEmpty());
  EXPECT_EQ(root->addAllObjects(set), 6u);
  EXPECT_EQ(root->addAllObjects(set), 0u);
}

TEST_F(ZelHNSTest, Walks) {
  for (const char *path : {"r1", "a/o1", "a/b/o2", "c/o3"}) add(path);
  std::vector<std::string> seen;
  // The callback captures nothing and reaches its vector through the param pointer. Returning 1
  // continues the walk; 0 stops it and becomes the walk's own result.
  auto record = [](HNS::Object *object, void *param) {
    static_cast<std::vector<std::string> *>(param)->push_back(object->getPathId().getText().c_str());
    return 1;
  };
  EXPECT_EQ(root->allObjectsDo(record, &seen, 0), 1);
  // A directory's own objects come before those of its subdirectories. The last argument 0 walks
  // the full depth, while 1 stays in the one directory.
  EXPECT_EQ(seen, (std::vector<std::string>{"r1", "a/o1", "a/b/o2", "c/o3"}));
  seen.clear();
  EXPECT_EQ(root->allObjectsDo(record, &seen, 1), 1);
  EXPECT_EQ(seen, std::vector<std::string>{"r1"});
  int calls = 0;
  // Returns 1 on the first call and 0 on the second, so two of the four objects are visited.
  auto stopAtSecond = [](HNS::Object *, void *param) { return ++*static_cast<int *>(param) < 2 ? 1 : 0; };
  EXPECT_EQ(root->allObjectsDo(stopAtSecond, &calls, 0), 0);
  EXPECT_EQ(calls, 2);

  std::vector<std::string> dirs;
  auto recordDir = [](HNS::Dir *dir, void *param) {
    static_cast<std::vector<std::string> *>(param)->push_back(dir->getPathId().getText().c_str());
    return 1;
  };
  EXPECT_EQ(root->allSubDirsDo(recordDir, &dirs, 0), 1);
  EXPECT_EQ(dirs, (std::vector<std::string>{"a", "a/b", "c"}));
  dirs.clear();
  root->allSubDirsDo(recordDir, &dirs, 1);
  EXPECT_EQ(dirs, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(root->calcNumOfObjects(0), 1u);
  EXPECT_EQ(root->locateDir("a")->calcNumOfObjects(1), 2u);
}

TEST_F(ZelHNSTest, RemoveAll) {
  for (const char *path : {"r", "a/keep", "a/drop", "a/b/gone", "c/stop", "c/after"}) add(path);
  struct Calls {
    std::vector<std::string> deleted;
  } calls;
  // The four verdicts spread over the directories: r and a/b/gone are only removed, a/drop is also
  // deleted, a/keep stays, and c/stop cancels.
  auto test = [](HNS::Object *object, void *) {
    const IString &path = object->getPathId().getText();
    if (path == "a/keep") return HNS::trLeave;
    if (path == "c/stop") return HNS::trCancel;
    return path == "a/drop" ? HNS::trRemoveAndDelete : HNS::trRemove;
  };
  auto deleteFunc = [](HNS::Object *object, void *param) {
    // Records whether the object had already been told of its removal when the delete function
    // ran. The expected "out" fixes that order: leave the name space first, then be deleted.
    static_cast<Calls *>(param)->deleted.push_back(static_cast<Named *>(object)->removed == 1 ? "out" : "in");
  };
  EXPECT_EQ(root->removeAll(test, deleteFunc, &calls), 1);
  EXPECT_EQ(calls.deleted, std::vector<std::string>{"out"});
  EXPECT_EQ(root->locate("r"), nullptr);
  EXPECT_NE(root->locate("a/keep"), nullptr);
  EXPECT_EQ(root->locateDir("a/b"), nullptr) << "emptied directories are pruned";
  EXPECT_NE(root->locate("c/stop"), nullptr) << "a cancel ends only its directory";
  EXPECT_NE(root->locate("c/after"), nullptr);

  // Without a test function the three objects left, a/keep, c/stop and c/after, are all removed.
  // The list of deletions still has the one entry from the first call.
  EXPECT_EQ(root->removeAll(nullptr, deleteFunc, &calls), 1);
  EXPECT_EQ(calls.deleted.size(), 1u) << "no test function: remove, never delete";
  EXPECT_EQ(root->getNumberOfObjects(), 0u);
  EXPECT_EQ(root->locateDir("a"), nullptr);
  EXPECT_EQ(root->locateDir("c"), nullptr);
}

TEST_F(ZelHNSTest, DumpFormat) {
  EXPECT_EQ(dump(), "\n--begin----- HNS DUMP --------[ 0 ] --\n/\n--end------- HNS DUMP --------\n");
  for (const char *path : {"x", "a/b", "a/c", "a/d/e"}) add(path);
  // The header counts objects at every depth, here 4. Each directory has its own line, indented by
  // one space per level, and the brackets list only the objects directly in it.
  EXPECT_EQ(dump(),
            "\n--begin----- HNS DUMP --------[ 4 ] --\n"
            "/ [ x ]\n"
            " a [ a/b,a/c ]\n"
            "  a/d [ a/d/e ]\n"
            "--end------- HNS DUMP --------\n");
  std::ostringstream withObjects;
  root->locateDir("a")->dump(withObjects, [](HNS::Object *, std::ostream &os) { os << "!"; });
  EXPECT_NE(withObjects.str().find("a [ a/b!,a/c! ]"), std::string::npos) << withObjects.str();
}

TEST_F(ZelHNSTest, DestroyingTheRootTakesEveryObjectOut) {
  Named *a = add("a");
  Named *deep = add("p/q/r");
  root.reset();
  EXPECT_EQ(a->removed, 1);
  EXPECT_EQ(deep->removed, 1);
  EXPECT_EQ(structure.numberOfEntries(), 0u) << "directories and objects gave their paths back";
}

}  // namespace
