// Filters and pre-filters: the lexer and parser through filter lines and events, the
// verdicts of IN and OUT, and the pre-filters on sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// Checks the filter library by writing configuration text, initializing the agent from it through
// load and then asking for verdicts, where 1 means discard and 0 means keep. Calls with a null
// first argument depend on the configuration that load has just made the global one, so load comes
// first. The tests on rejected lines and limits read captured error output and the stored lists
// instead, and the slot test calls the parser directly, without a configuration.
class Filters : public EdHome {
 protected:
  agent_config *load(const std::string &text) {
    write("/etc/f.conf", text);
    EXPECT_EQ(common_agent_init("/etc/f.conf", nullptr), 0);
    return ac_global();
  }
};

// IN keeps an event that some filter matches, OUT discards it, and a filter matches only when all
// its slots do. For Class=Foo;sev=HIGH the event Foo;sev=LOW has no match, so IN gives 1 and OUT
// gives 0. With no filters left, IN discards and OUT keeps.
TEST_F(Filters, VerdictsOfFilterLines) {
  struct Case {
    std::string filters;
    const char *mode;
    const char *event;
    int discard;
  } cases[] = {
      {"Filter:Class=Foo;sev=HIGH", "IN", "Foo;sev=HIGH;END", 0},
      {"Filter:Class=Foo;sev=HIGH", "IN", "Foo;sev=LOW;END", 1},
      {"Filter:Class=Foo;sev=HIGH", "IN", "Bar;sev=HIGH;END", 1},
      {"Filter:Class=Foo;sev=HIGH", "OUT", "Foo;sev=HIGH;END", 1},
      {"Filter:Class=Foo;sev=HIGH", "OUT", "Foo;sev=LOW;END", 0},
      {"Filter:Class=Foo;sev=HIGH", "OUT", "Bar;sev=HIGH;END", 0},
      {"Filter:Class=re:'^F.*';msg=re:'disk'", "IN", "Fan;msg='disk full';END", 0},
      {"Filter:Class=re:'^F.*';msg=re:'disk'", "IN", "Fan;msg=memory;END", 1},
      {"Filter:Class=Foo;origin=x", "IN", "Foo;sev=HIGH;END", 1},  // the event lacks the slot
      {"Filter:Class=Foo;msg='it''s'", "IN", "Foo;msg='it''s';END", 0},
      {"Filter:Class=Foo;msg='it''s'", "IN", "Foo;msg=its;END", 1},
      {"Filter:Class=Foo;msg=re:'a\\.b'", "IN", "Foo;msg=xa.b;END", 0},
      {"Filter:Class=Foo;msg=re:'a\\.b'", "IN", "Foo;msg=axb;END", 1},
      {"Filter:Klass=Foo", "IN", "Foo;END", 1},                  // rejected: no filters
      {"Filter:Class=", "IN", "Foo;END", 1},                     // dropped: no filters
      {"Filter:Class=Bar\nFilter:Class=Foo", "IN", "Foo;END", 0},  // the second one matches
      {"", "IN", "Foo;END", 1},
      {"", "OUT", "Foo;END", 0},
  };
  for (const Case &c : cases) {
    // The line break ends the last filter line, so the mode is read as a setting of its own. A
    // case with a line break inside its text yields two filters.
    load(c.filters + "\nFilterMode=" + c.mode + "\n");
    EXPECT_EQ(common_filter_event(nullptr, c.event, FILTER_SUBMISSION), c.discard) << c.filters << " / " << c.event;
  }
}

// No mode is set here: a match in the cache list discards, while the empty submission list keeps
// the same event. The kind 7 selects neither list and also keeps it.
TEST_F(Filters, CacheFiltersAreTheirOwnList) {
  load("FilterCache:Class=Foo\n");
  EXPECT_EQ(common_filter_event(nullptr, "Foo;END", FILTER_CACHE), 1);
  EXPECT_EQ(common_filter_event(nullptr, "Foo;END", FILTER_SUBMISSION), 0);
  EXPECT_EQ(common_filter_event(nullptr, "Foo;END", 7), 0);
}

TEST_F(Filters, BadLinesAreRejectedWithTheirLineNumber) {
  struct Case {
    const char *line;
    bool rejected;
  } cases[] = {{"Filter:Class='open", true},
               {"Filter:Class=re:'open", true},
               {"Filter:Class=re:'(['", true},
               {"Filter:Class=re:'^F.*++++'", true},  // stacked repetitions
               {"Filter:Class=re:'a{2}*'", true},
               {"Filter:Class=re:'[*+]+x?\\*+'", false},  // bracketed and escaped ones are plain
               {"Filter:Class=Foo;=x", true},
               {"Filter:Class=Foo;a=b=c;d=e", true},
               {"Filter:Class=Foo;sev", false},  // a pending name without value is dropped
               {"Filter:Class=Foo", false}};
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    agent_config *config = load(std::string("A=1\n") + c.line + "\n");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("line 2 ignored") != std::string::npos, c.rejected) << c.line;
    // A rejected line adds no filter at all, while a dropped trailing name still leaves the filter
    // built from the slots before it.
    EXPECT_EQ(config->mok_event_filters->count, c.rejected ? 0 : 1) << c.line;
  }
}

TEST_F(Filters, EventsParseIntoSlots) {
  std::string longValue(2000, 'v');
  // Starts nonzero so that the 0 checked below can only come from the parser.
  int error = 1;
  // The leading word without a name becomes the slot Class, quotes protect the semicolon in x;y,
  // blanks around a name or value go, and END closes the event without becoming a slot.
  filter_slot *slots =
      parseFilterOrEvent(("Cls;a='x;y';b=" + longValue + ";c = spaced value ;END\n\x01").c_str(), 0, &error, nullptr);
  EXPECT_EQ(error, 0);
  std::vector<std::pair<std::string, std::string>> got;
  // The slot array ends at an entry with a null name, not at a count.
  for (filter_slot *slot = slots; slot->name; ++slot) got.emplace_back(slot->name, slot->value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Class", "Cls"}, {"a", "x;y"}, {"b", longValue}, {"c", "spaced value"}}));
  deleteFilterOrEvent(slots);
  slots = parseFilterOrEvent("re:'abc';rest=re", 0, &error, nullptr);
  EXPECT_STREQ(slots[0].value, "re:'abc'");  // an expression is text in an event
  EXPECT_STREQ(slots[1].value, "re");
  deleteFilterOrEvent(slots);
}

// One matching name out of the comma-separated sources is enough. Without any pre-filter, IN
// discards the event.
TEST_F(Filters, PreFiltersMatchSources) {
  struct Case {
    std::string line;
    const char *mode;
    const char *source;
    int discard;
  } cases[] = {
      {"PreFilter:Source=a,b", "IN", "b", 0},
      {"PreFilter:Source=a,b", "IN", "c", 1},
      {"PreFilter:Source=a,b", "OUT", "a", 1},
      {"PreFilter:Source=a;Source=c", "IN", "a", 1},  // the later piece replaces
      {"PreFilter:Source=a; ", "IN", "a", 0},
      {"", "IN", "a", 1},
  };
  for (const Case &c : cases) {
    agent_config *config = load(c.line + "\nPreFilterMode=" + c.mode + "\n");
    mok_event_descriptor event{c.source, 0};
    EXPECT_EQ(common_pre_filter_event(config, &event), c.discard) << c.line << " / " << c.source;
  }
}

TEST_F(Filters, PreFilterLimits) {
  std::string names;
  // Builds s0 to s17, two names more than the 16 that one pre-filter takes.
  for (int i = 0; i < 18; ++i) names += (i ? "," : "") + std::string("s") + std::to_string(i);
  testing::internal::CaptureStderr();
  agent_config *config = load("PreFilter:Source=" + names + "\nPreFilter:x=1\nPreFilter:Source=" +
                              std::string(600, 'n') + "\n");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("PreFilter: number of Source values exceeds 16."), std::string::npos);
  EXPECT_NE(errors.find("Value 's17' ignored."), std::string::npos);
  EXPECT_NE(errors.find("PreFilter:contains illegal character."), std::string::npos);
  EXPECT_NE(errors.find("syntax error in PreFilter, line 3 ignored"), std::string::npos);
  // Surplus names cost only themselves: the first line still gives a filter with s0 to s15, and
  // the other two lines add none.
  ASSERT_EQ(config->mok_pre_filters->count, 1);
  auto *filter = static_cast<pre_filter *>(config->mok_pre_filters->items[0]);
  EXPECT_STREQ(filter->sources[15], "s15");
  // The entry after the sixteenth name stays null, so even a full source array has an end mark.
  EXPECT_EQ(filter->sources[16], nullptr);
}

}  // namespace
