// The event texts of SendYRNevent: tokens, quotes, the terminator and severity weights;
// the %Class% expansion's handle text.
#include <gtest/gtest.h>

#include <sstream>

#include "Tessik/appl/CommandEnvironment.h"
#include "Tessik/appl/EventMap.h"
#include "Tessik/appl/UserCheck.h"

namespace vek_tessik {
namespace {

TEST(EventMap, ParsesClassKeysQuotesAndTerminator) {
  struct Case {
    const char *text;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"App_Event;severity=WARNING;msg=disk full;END",
       {{"event", "App_Event"}, {"severity", "WARNING"}, {"msg", "disk full"}}},
      // Without a terminator the last token is not read.
      {"App_Event;severity=MINOR", {{"event", "App_Event"}}},
      // Quotes keep ";" in the value and go.
      {"E;msg=\"a;b\";severity=FATAL;END", {{"event", "E"}, {"msg", "a;b"}, {"severity", "FATAL"}}},
      // Empty tokens are dropped, a token without "=" names no key, "=" in a value stays.
      {";;E;;noequals;k=v=w;END", {{"event", "E"}, {"k", "v=w"}}},
      {"", {}},
  };
  for (const Case &c : cases) {
    eventmap map(c.text);
    const std::map<std::string, std::string> got(map.begin(), map.end());
    EXPECT_EQ(got, c.expected) << c.text;
  }
  std::ostringstream out;
  out << eventmap("E;b=2;a=1;END");
  EXPECT_EQ(out.str(), "a=1\nb=2\nevent=E\n");
}

TEST(EventMap, WeighsSeverities) {
  EXPECT_EQ(severityWeight("UNKNOWN"), 256u);
  EXPECT_EQ(severityWeight("HARMLESS"), 512u);
  EXPECT_EQ(severityWeight("WARNING"), 1024u);
  EXPECT_EQ(severityWeight("MINOR"), 2048u);
  EXPECT_EQ(severityWeight("CRITICAL"), 4096u);
  EXPECT_EQ(severityWeight("FATAL"), 8192u);
  for (const char *other : {"", "warning", "WARNINGS", "x"}) EXPECT_EQ(severityWeight(other), 256u) << other;
}

TEST(CommandEnvironment, StartsWithResetStopAndStaysSorted) {
  CommandEnvironment env;
  env.set("INSTANCENAME", "db1");
  env.set("INSTANCELOCATION", "/srv");
  CommandEnvironment::Texts texts = env.texts();
  std::vector<std::string> got;
  for (const char *const *t = texts.pointers(); *t; ++t) got.emplace_back(*t);
  EXPECT_EQ(got, (std::vector<std::string>{"INSTANCELOCATION=/srv", "INSTANCENAME=db1", "RESETSTOP=0"}));
}

TEST(UserCheck, ExecutableIsTheTextBeforeWhiteSpace) {
  EXPECT_EQ(executableOf("/bin/app -x; rm -rf /"), "/bin/app");
  EXPECT_EQ(executableOf("/bin/app\targ"), "/bin/app");
  EXPECT_EQ(executableOf(""), "");
}

}  // namespace
}  // namespace vek_tessik
