/*
 * Checks tracing from the text of a specification to the lines in the file. A specification is
 * parsed into component, category and level settings, CTraceManager applies them to the components
 * it hands out, and a component's levels decide whether a record is written. The TraceTest fixture
 * directs the manager to a trace file below the test's root and installs a virtual clock, so that
 * record times can be predicted to the microsecond. The manager is reached through static calls,
 * so a test gets its component, sets the levels and only then records and reads the file back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/base/CErrorException.h"
#include "platform/base/CTraceManager.h"
#include "platform/base/TraceSettings.h"
#include "platform/base/VirtualClock.h"
#include "platform/base/testing/NodeRootFixture.h"

using dorv_base::CTraceComponent;
using dorv_base::CTraceManager;
using dorv_base::TraceCategory;
using dorv_base::TraceSetting;

namespace {
const TraceCategory kCategories[] = {{0, "Errors"}, {1, "Info"}};

// A final newline adds no empty last element, so the size of the result is the number of records
// when each record is one line.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The process clock points at clock_ while a test runs. TearDown has to take it out again before
// the fixture and its clock are destroyed, or later users of the process clock would follow a
// dangling pointer.
class TraceTest : public NodeRootTest {
 protected:
  void SetUp() override {
    NodeRootTest::SetUp();
    // SETTING_DONE rather than SETTING_IN_FORCE is required here: the file name must really change
    // for each test.
    ASSERT_EQ(CTraceManager::setFileName("/var/zv/log/mc/test/trace"), CTraceManager::SETTING_DONE);
    dorv_base::setProcessClock(&clock_);
  }
  void TearDown() override {
    dorv_base::setProcessClock(nullptr);
    NodeRootTest::TearDown();
  }
  std::string trace() const { return readNodeFile("/var/zv/log/mc/test/trace"); }
  dorv_base::VirtualClock clock_;
};
}  // namespace

TEST(TraceSpec, ParsesSettingsAndRefusesWhatItCannotRead) {
  // Blanks around names, separators and numbers are dropped, while the order of the settings is
  // kept. "*" is stored as it stands, for a component or for a category.
  auto s = dorv_base::parseTraceSpec("*:Errors=255,_RMF:Info=2, _QWM : Info = 1 ,_SDK:*=1");
  ASSERT_TRUE(s.has_value());
  const std::vector<TraceSetting> want = {
      {"*", "Errors", 255}, {"_RMF", "Info", 2}, {"_QWM", "Info", 1}, {"_SDK", "*", 1}};
  EXPECT_EQ(*s, want);
  // One fault refuses the whole text: a missing part, a level outside 0..255, a trailing comma, an
  // "=" ahead of the colon, a blank or slash inside a name, or characters after the number.
  for (const char *bad : {"", "_QWM", "_QWM:Info", "_QWM:Info=", "_QWM:Info=256", "_QWM:Info=-1", "_QWM=1:Info",
                          "_QWM:Info=1,", "a b:Info=1", "_QWM:In/fo=1", "_QWM:Info=1x", ":Info=1"}) {
    EXPECT_FALSE(dorv_base::parseTraceSpec(bad).has_value()) << bad;
  }
}

TEST_F(TraceTest, LevelsFollowTheSpecificationInForce) {
  CTraceComponent *qwm = CTraceManager::newComponent("_QWM", kCategories, 2);
  ASSERT_NE(qwm, nullptr);
  // Asking again for a name gives the same component, so pointers held by callers stay comparable.
  EXPECT_EQ(CTraceManager::newComponent("_QWM", kCategories, 2), qwm);
  EXPECT_FALSE(qwm->isOn(0, 1));
  ASSERT_EQ(CTraceManager::setLevels("*:Errors=255,_RMF:Info=2,_QWM:Info=1"), CTraceManager::SETTING_DONE);
  // The same text a second time changes nothing and is answered with SETTING_IN_FORCE.
  EXPECT_EQ(CTraceManager::setLevels("*:Errors=255,_RMF:Info=2,_QWM:Info=1"), CTraceManager::SETTING_IN_FORCE);
  // a component made after the setting takes its levels too
  CTraceComponent *rmf = CTraceManager::newComponent("_RMF", kCategories, 2);
  struct Case { CTraceComponent *c; unsigned category, level; bool on; };
  // A category is on up to and including its level: _RMF:Info=2 lets level 2 through and stops
  // level 3. Categories 7 and 99 were not defined for the component and must read as off, not
  // fail.
  const Case cases[] = {
      {qwm, 0, 255, true}, {qwm, 1, 1, true}, {qwm, 1, 2, false}, {rmf, 1, 2, true},
      {rmf, 1, 3, false}, {qwm, 7, 1, false}, {qwm, 99, 1, false},
  };
  for (const Case &c : cases) EXPECT_EQ(c.c->isOn(c.category, c.level), c.on) << c.c->name() << c.category << c.level;

  // a later trace specification overrides the matching settings only
  ASSERT_EQ(CTraceManager::setLevels("_QWM:Info=0"), CTraceManager::SETTING_DONE);
  EXPECT_FALSE(qwm->isOn(1, 1));
  EXPECT_TRUE(qwm->isOn(0, 1));
  EXPECT_TRUE(rmf->isOn(1, 2));
  // A refused specification leaves the levels as they were: Errors still has the 255 that came
  // from the "*" setting.
  EXPECT_EQ(CTraceManager::setLevels("_QWM:Info"), CTraceManager::SETTING_REFUSED);
  EXPECT_EQ(qwm->level(0), 255u);

  // Info is at 0 for _QWM by now, so this record is dropped and only the next two reach the file.
  qwm->recordString(1, 1, 1, "filtered out");
  qwm->recordData(0, 1, 305, 3, "names", -4);
  rmf->recordString(1, 2, 7, "two lines\nin one record\n");
  const std::vector<std::string> lines = lines_of(trace());
  ASSERT_EQ(lines.size(), 2u) << trace();
  // The clock has not been advanced, so the record carries the virtual clock's starting time.
  // After the id 305 the values follow in call order, parted by blanks.
  EXPECT_EQ(lines[0], "2027-01-01 00:00:00.000000 [" + std::to_string(gettid()) + "] _QWM:Errors 305 3 names -4");
  EXPECT_NE(lines[1].find("_RMF:Info 7 two lines\\nin one record"), std::string::npos) << lines[1];
}

// Each record's line head is the time as strftime and "%06ld" write it (the same second
// again, the next one, the next day), the thread and the trace point; its text stays on one
// line.
TEST_F(TraceTest, RecordLinesCarryTheirTimeAndOneLineOfText) {
  CTraceComponent *c = CTraceManager::newComponent("_LIN", kCategories, 2);
  ASSERT_EQ(CTraceManager::setLevels("_LIN:Info=1"), CTraceManager::SETTING_DONE);
  using std::chrono::microseconds;
  // Each step is added to the time of the row before. The times run from 00:00:00.000000 over
  // .000005 and .999999 to 00:00:01.000000, then to 00:00:01.123456 on the next day and last to
  // 00:00:02.123455. This covers a head reused within a second as well as a change of second and
  // of date.
  const struct {
    microseconds step;
    unsigned id;
    // The written form drops one closing newline, turns inner newlines and carriage returns into a
    // backslash and a letter, and puts "?" for other control characters. Tabs and bytes from 0x80
    // up stay as they are.
    std::string text, written;
  } rows[] = {{microseconds(0), 0, "plain", "plain"},
              {microseconds(5), 7, "two\nlines\n", "two\\nlines"},
              {microseconds(999994), 4294967295u, "cr\rtab\there", "cr\\rtab\there"},
              {microseconds(1), 12, "ctl\x01\x1f end\xc3\xa9", "ctl?? end\xc3\xa9"},
              {microseconds(86400000000LL + 123456), 3, "\n", ""},
              {microseconds(999999), 1, "", ""}};
  std::vector<std::string> expected;
  for (const auto &row : rows) {
    clock_.advance(row.step);
    const auto now = clock_.now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char head[80];
    std::strftime(head, sizeof head, "%Y-%m-%d %H:%M:%S", &parts);
    std::string line = head;
    // The microseconds are the remainder of the whole count since the epoch, padded to six digits:
    // 5 is written as .000005.
    std::snprintf(head, sizeof head, ".%06ld [%ld] _LIN:Info %u ",
                  static_cast<long>(std::chrono::duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000),
                  static_cast<long>(gettid()), row.id);
    expected.push_back(line + head + row.written);
    c->recordString(1, 1, row.id, row.text.c_str());
  }
  // A null text is recorded as "(null)". The clock has not moved since the last row, so the
  // expected line borrows that row's time and thread.
  c->recordString(1, 1, 9, nullptr);
  expected.push_back(expected.back().substr(0, expected.back().find(" _LIN:Info ")) + " _LIN:Info 9 (null)");
  EXPECT_EQ(lines_of(trace()), expected);
}

TEST_F(TraceTest, SettingsAnswerInForceAndRefuseBadValues) {
  EXPECT_EQ(CTraceManager::setFileName("/var/zv/log/mc/test/trace"), CTraceManager::SETTING_IN_FORCE);
  // The name is kept with the test's root in front, so it differs from the string that was passed
  // in.
  EXPECT_EQ(CTraceManager::fileName(), root_ + "/var/zv/log/mc/test/trace");
  // A path that climbs with ".." is refused, as is an empty one.
  EXPECT_EQ(CTraceManager::setFileName("/var/../../etc/trace"), CTraceManager::SETTING_REFUSED);
  EXPECT_EQ(CTraceManager::setFileName(""), CTraceManager::SETTING_REFUSED);
  EXPECT_EQ(CTraceManager::setFileSize(0x40000), CTraceManager::SETTING_DONE);
  EXPECT_EQ(CTraceManager::setFileSize(0x40000), CTraceManager::SETTING_IN_FORCE);
  EXPECT_EQ(CTraceManager::setFileSize(10), CTraceManager::SETTING_REFUSED);
  EXPECT_EQ(CTraceManager::setLevels(nullptr), CTraceManager::SETTING_REFUSED);
  // An id of 40 is out of range and a blank in a category name is not allowed. Either makes
  // newComponent answer null, as do a colon in the component name, which would clash with the
  // specification syntax, and a null name.
  const TraceCategory bad_id[] = {{40, "Errors"}};
  const TraceCategory bad_name[] = {{0, "Err ors"}};
  EXPECT_EQ(CTraceManager::newComponent("_BAD", bad_id, 1), nullptr);
  EXPECT_EQ(CTraceManager::newComponent("_BAD", bad_name, 1), nullptr);
  EXPECT_EQ(CTraceManager::newComponent("a:b", kCategories, 2), nullptr);
  EXPECT_EQ(CTraceManager::newComponent(nullptr, kCategories, 2), nullptr);
}

TEST_F(TraceTest, FileRotatesAtItsSizeLimit) {
  CTraceComponent *c = CTraceManager::newComponent("_ROT", kCategories, 2);
  ASSERT_EQ(CTraceManager::setLevels("_ROT:Info=1"), CTraceManager::SETTING_DONE);
  ASSERT_EQ(CTraceManager::setFileSize(CTraceManager::MIN_FILE_SIZE), CTraceManager::SETTING_DONE);
  const std::string text(100, 'x');
  // The counter k is written before the text, so each record can be told apart and the last one is
  // found by " 99 ".
  for (int k = 0; k < 100; ++k) c->recordData(1, 1, 1, k, text);
  const std::string current = trace(), previous = readNodeFile("/var/zv/log/mc/test/trace.1");
  EXPECT_LE(current.size(), CTraceManager::MIN_FILE_SIZE);
  // A line here is about 150 bytes: a 26-byte time, the thread, the trace point, the counter and
  // 100 times "x". A file closed only when the next line does not fit therefore has less than 200
  // bytes left over.
  EXPECT_GT(previous.size(), CTraceManager::MIN_FILE_SIZE - 200);
  EXPECT_LE(previous.size(), CTraceManager::MIN_FILE_SIZE);
  // the newest record closes the current file; whole lines only in both
  EXPECT_NE(current.find(" 99 " + text + "\n"), std::string::npos);
  for (const std::string *file : {&current, &previous}) EXPECT_EQ(file->back(), '\n');
  // Puts the default limit back, so that the small one does not stay in force for tests that run
  // later in this process.
  ASSERT_EQ(CTraceManager::setFileSize(CTraceManager::DEFAULT_FILE_SIZE), CTraceManager::SETTING_DONE);
}

TEST_F(TraceTest, ErrorExceptionCarriesAndRecordsItsError) {
  CTraceComponent *c = CTraceManager::newComponent("_PXH", kCategories, 2);
  ASSERT_EQ(CTraceManager::setLevels("_PXH:Errors=1"), CTraceManager::SETTING_DONE);
  cu_error_t *error = nullptr;
  // The "%1$s" in the message is filled from the argument after it, which gives the quoted class
  // name expected below.
  ASSERT_EQ(cu_pkg_error_1(&error, 65543, nullptr, "VEK.Tessik.cat", 1, 3,
                           "3186-003 Class name \"%1$s\" is not recognized by this resource manager.\n", "VEK.Test"),
            0);
  try {
    throw dorv_base::CErrorException("createRCCP", error, 42, "TessikRmcp.cpp", c, -1, 1, 1);
  } catch (const dorv_base::CErrorException &e) {
    // The copy must carry an error object of its own, with the same code and text, so that it does
    // not depend on the lifetime of the exception it was made from.
    dorv_base::CErrorException copy(e);
    EXPECT_STREQ(copy.what(), "3186-003 Class name \"VEK.Test\" is not recognized by this resource manager.\n");
    EXPECT_EQ(copy.getErrorCode(), 65543);
    EXPECT_NE(copy.getError(), e.getError());
    EXPECT_EQ(copy.getLine(), 42u);
    EXPECT_STREQ(copy.getFile(), "TessikRmcp.cpp");
  }
  // The exception also leaves a record under Errors, with function, file, line and the code in
  // decimal and hexadecimal: 65543 is 0x10007.
  EXPECT_NE(trace().find("_PXH:Errors 0 createRCCP TessikRmcp.cpp:42 error 65543 (0x10007): 3186-003 Class name"),
            std::string::npos)
      << trace();
}
