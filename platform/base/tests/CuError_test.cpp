/*
 * Builds error objects from a real message catalogue and checks which text wins, how its inserts
 * are formatted and what the object keeps. The fixture compiles the catalogue under a temporary
 * node root, so lookups by plain name find it there. The default text passed by the caller decides
 * how the variable arguments are read; the catalogue text is used only if it fits those inserts.
 * Objects are held in a smart pointer that gives them back through the library's own release call.
 */
#include "platform/base/CuError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/base/CTraceManager.h"
#include "platform/base/Catalogue.h"
#include "platform/base/testing/NodeRootFixture.h"

namespace {

// Builds a catalogue with gencat under the node root, for language "C".
void install_catalogue(const std::string &root, const std::string &name, const std::string &source) {
  const std::string dir = root + dorv_base::CATALOGUE_DIR + "/C";
  std::filesystem::create_directories(dir);
  const std::string msg = root + "/" + name + ".msg";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before gencat reads it.
  std::ofstream(msg) << source;
  const std::string command = "gencat " + dir + "/" + name + " " + msg;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct ErrorDeleter {
  void operator()(cu_error_t *e) const { cu_rel_error_1(e); }
};
using ErrorPtr = std::unique_ptr<cu_error_t, ErrorDeleter>;

class CuErrorTest : public NodeRootTest {
 protected:
  void SetUp() override {
    // The base step comes first because it creates root_, under which the catalogue is installed.
    NodeRootTest::SetUp();
    // LC_ALL and LC_MESSAGES take precedence over LANG; left set, they could select a language
    // directory other than the "C" one filled here.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
    // Messages 20 to 22 are deliberately unusable with the default texts below: an undeclared
    // third insert, a text read as a number, and a lone percent sign. In message 18 the doubled
    // backslash leaves a \n escape for gencat, while the real newline after it ends the source
    // line.
    install_catalogue(root_, "test.cat",
                      "$set 1\n"
                      "18 3174-018 rc %2$d from function \"%1$s\".\\n\n"
                      "19 3174-019 node %1$llu is gone\n"
                      "20 3174-020 uses an insert too many: %1$s %3$s\n"
                      "21 3174-021 reads a text as a number: %1$d\n"
                      "22 3174-022 broken conversion %\n"
                      "23 3174-023 plain from catalogue: %s at line %d\n");
  }
};

}  // namespace

TEST_F(CuErrorTest, MessagesFromCatalogueAndDefaultTexts) {
  struct Case {
    int msg;
    const char *catalog;
    const char *default_text;
    const char *want;
  };
  // Each default text declares a text insert and a number insert, fed with "f" and 22 below
  // in the order the default text declares them.
  const Case cases[] = {
      // positional inserts, reordered by the catalogue
      {18, "test.cat", "3174-018 Error calling function \"%1$s\". return code = %2$d\n",
       "3174-018 rc 22 from function \"f\".\n"},
      // plain inserts in the catalogue, positional in the default
      {23, "test.cat", "3174-023 %1$s, %2$d", "3174-023 plain from catalogue: f at line 22"},
      // no such message in the catalogue: the default text with plain inserts
      {40, "test.cat", "3174-317 file name: \"%s\" Line=%i", "3174-317 file name: \"f\" Line=22"},
      // no such catalogue
      {18, "missing.cat", "%1$s=%2$d 100%%", "f=22 100%"},
      // catalogue text with an insert the default does not declare: default used
      {20, "test.cat", "3174-020 default %1$s %2$d", "3174-020 default f 22"},
      // catalogue text reading the text insert as a number: default used
      {21, "test.cat", "3174-021 default %1$s %2$d", "3174-021 default f 22"},
      // catalogue text that cannot be parsed: default used
      {22, "test.cat", "3174-022 default %1$s %2$d", "3174-022 default f 22"},
  };
  for (const Case &c : cases) {
    cu_error_t *raw = nullptr;
    ASSERT_EQ(cu_pkg_error_1(&raw, 0x10007, nullptr, c.catalog, 1, c.msg, c.default_text, "f", 22), 0);
    ErrorPtr e(raw);
    EXPECT_STREQ(cu_get_errmsg_1(e.get()), c.want) << c.msg << " " << c.default_text;
    EXPECT_EQ(cu_get_error_id_1(e.get()), 0x10007);
    // The object keeps the inserts as the default text declares them, whichever text was printed:
    // a text, then an int.
    ASSERT_EQ(e->insert_count, 2u);
    EXPECT_EQ(e->inserts[0].type, CU_INSERT_TEXT);
    EXPECT_EQ(e->inserts[1].type, CU_INSERT_INT);
  }
}

TEST_F(CuErrorTest, SixtyFourBitInsertAndFieldsOfTheObject) {
  cu_error_t *raw = nullptr;
  // The value is the largest unsigned 64-bit number, so a read cut to 32 bits or a signed print
  // (-1) would show in the message.
  ASSERT_EQ(cu_pkg_error_1(&raw, 40, "ffdc-1", "test.cat", 1, 19, "3174-059 Node ID %1$llu can not be found.\n",
                           18446744073709551615ULL),
            0);
  ErrorPtr e(raw);
  EXPECT_STREQ(e->message, "3174-019 node 18446744073709551615 is gone");
  EXPECT_STREQ(e->ffdc_id, "ffdc-1");
  EXPECT_STREQ(e->catalog, "test.cat");
  EXPECT_EQ(e->set, 1);
  EXPECT_EQ(e->msg_number, 19);
  // The default text is kept unchanged, with its newline, although the message was made from the
  // catalogue text.
  EXPECT_STREQ(e->default_text, "3174-059 Node ID %1$llu can not be found.\n");

  cu_error_t *copy = nullptr;
  ASSERT_EQ(cu_dup_error_1(e.get(), &copy), 0);
  ErrorPtr c(copy);
  // The copy must own its strings: both objects are released at the end of the test, and a shared
  // string would be freed twice.
  EXPECT_NE(c->message, e->message);
  EXPECT_STREQ(c->message, e->message);
  EXPECT_EQ(c->inserts[0].value.u, 18446744073709551615ULL);
}

TEST_F(CuErrorTest, UnreadableDefaultTextStillGivesAnErrorButNoInserts) {
  // Without a readable text the argument types are unknown, so the variable arguments must not be
  // touched. "gap %2$s", for example, says nothing about the type of insert 1, which would have to
  // be read first.
  for (const char *text : {"%n", "bad %q", "mixed %1$s and %s", "gap %2$s", "wide %99999d", "%"}) {
    cu_error_t *raw = nullptr;
    EXPECT_EQ(cu_pkg_error_1(&raw, 1, nullptr, nullptr, 1, 1, text, "never read"), CU_ERROR_BAD_TEXT) << text;
    ErrorPtr e(raw);
    ASSERT_NE(e, nullptr);
    // The unreadable text itself becomes the message, unformatted.
    EXPECT_STREQ(cu_get_errmsg_1(e.get()), text);
    EXPECT_EQ(e->insert_count, 0u);
  }
  EXPECT_EQ(cu_pkg_error_1(nullptr, 1, nullptr, nullptr, 1, 1, "x"), CU_ERROR_BAD_TEXT);
  EXPECT_STREQ(cu_get_errmsg_1(nullptr), "");
  cu_rel_error_1(nullptr);
}

TEST_F(CuErrorTest, NullTextInsertAndCatalogueNamesThatClimbOut) {
  cu_error_t *raw = nullptr;
  ASSERT_EQ(cu_pkg_error_1(&raw, 1, nullptr, "../test.cat", 1, 18, "[%s]", static_cast<const char *>(nullptr)), 0);
  ErrorPtr e(raw);
  EXPECT_STREQ(e->message, "[(null)]");
  // Joined to the catalogue directory for "C", this name would lead back to the installed file, so
  // an empty result shows that the name itself is refused. The next line finds the same message by
  // its plain name.
  EXPECT_FALSE(dorv_base::catalogueText("../C/test.cat", 1, 18).has_value());
  EXPECT_TRUE(dorv_base::catalogueText("test.cat", 1, 18).has_value());
}

TEST(CommonErrors, KnownIdsDescribeTheirMessageAndOthersAreRefused) {
  const char *catalog = nullptr, *text = nullptr;
  int32_t set = 0, number = 0;
  ASSERT_EQ(rm_get_common_error(0x10008, &catalog, &set, &number, &text), 0);
  EXPECT_STREQ(catalog, "dorv.rm.cat");
  EXPECT_EQ(set, 1);
  EXPECT_EQ(number, 8);
  EXPECT_NE(std::string(text).find("2650-008"), std::string::npos);
  EXPECT_NE(rm_get_common_error(0x12345, &catalog, &set, &number, &text), 0);
}

TEST_F(CuErrorTest, MismatchingCatalogueTextIsTraced) {
  ASSERT_EQ(dorv_base::CTraceManager::setFileName("/var/zv/log/mc/test/trace"), 0);
  ASSERT_EQ(dorv_base::CTraceManager::setLevels("_CU:Errors=1"), 0);
  cu_error_t *raw = nullptr;
  // The default declares one insert, but catalogue message 20 also prints a third; the default is
  // therefore used and the mismatch is recorded at the level enabled above.
  ASSERT_EQ(cu_pkg_error_1(&raw, 1, nullptr, "test.cat", 1, 20, "default %1$s", "f"), 0);
  ErrorPtr e(raw);
  EXPECT_STREQ(e->message, "default f");
  EXPECT_NE(readNodeFile("/var/zv/log/mc/test/trace")
                .find("_CU:Errors 1 catalogue test.cat set 1 message 20 does not match its default text"),
            std::string::npos);
}
