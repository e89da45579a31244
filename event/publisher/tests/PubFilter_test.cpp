// The filter as a table of rows against their verdict, reasons, severity and message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event/publisher/PubFilter.h"
#include "event/publisher/testing/PublisherTestHost.h"

namespace {

// The arguments of one addCell call; a null text makes a cell with a number only.
struct Cell {
  const char *name;
  int value;
  const char *text;
};

// A verdict of 0 means the row is published, 1 that it is dropped. A severity of -1 stands for a
// row without a severity cell, and a null message is not compared.
struct Case {
  const char *what;
  std::vector<Cell> cells;
  int verdict;
  const char *reason;  // checked when published
  int severity;
  const char *message;
};

// Message texts that show which values were filled in where.
const std::map<int, std::string> kTexts = {
    {118, "unknown in %s"},        {119, "domain %s"},          {120, "started in %s"},  {121, "stopped in %s"},
    {123, "new in %s"},            {126, "status of %s in %s"}, {128, "done %s in %s"},  {132, "online %s in %s"},
    {135, "left %s in %s"},        {146, " rel %s from %s to %s"}, {148, " res %s"},    {151, " C=%s,%s,%s"},
    {153, " quorum %s"}};

// Builds a full-size row that the caller has to delete. addCell drops unknown names silently, so a
// misspelled name in a case does not fail here but acts as an absent cell.
PubData::DVS_Table_Row *rowOf(const std::vector<Cell> &cells) {
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(66);
  for (const Cell &cell : cells) PubData::addCell(row, cell.name, cell.value, cell.text);
  return row;
}

// Gives an absent text a visible form, because a std::string may not be built from a null pointer.
std::string text(const PubData::DVS_Table_Row *row, int index) {
  const char *value = PubData::getDVSTableRowStrVal(row, index);
  return value != nullptr ? value : "(none)";
}

TEST(PubFilter, RowsAgainstTheirVerdictReasonsSeverityAndMessage) {
  // Numbers not in kTexts read "text <n>", so a wrongly chosen message shows its number in the
  // failure.
  pub_testing::PublisherTestHost host(kTexts);
  // Family and type make the category: 1 and 1 give 22, and a row without a known category is
  // dropped. A message is a main text and a detail text with a space between, hence the two blanks
  // in "new in D  res": text 123, the space, and text 148, which begins with one. Relationship
  // messages run from the resource in 10014 to the one in 10012. The paired cases differ in one
  // respect, such as the nature 8 or 2, or the nodeEmpty flag that moves the severity from 30 to
  // 50.
  const Case cases[] = {
      {"family 1 type 1 is a configuration event of category 22",
       {{"cols.EventFamily", 1, nullptr}, {"cols.EventType", 1, nullptr}, {"pub.DomainName", 0, "D"},
        {"1", 0, "res1/Fixed/VEK.Test/node1"}, {"10001", 1, nullptr}},
       0, "[ConfigurationCreated]", 20, "new in D  res VEK.Test:res1:node1"},
      {"family 3 type 3 is no category",
       {{"cols.EventFamily", 3, nullptr}, {"cols.EventType", 3, nullptr}}, 1, nullptr, 0, nullptr},
      {"a row without a family is no category", {{"pub.DomainName", 0, "D"}}, 1, nullptr, 0, nullptr},
      {"a family too large to make a category",
       {{"cols.EventFamily", 1077936129, nullptr}, {"cols.EventType", 1, nullptr}}, 1, nullptr, 0, nullptr},
      {"a group whose compound state changed",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 1, nullptr}, {"pub.DomainName", 0, "D"},
        {"1", 0, "g/ResGroup/VEK.Group"}, {"resource/nature", 8, nullptr}, {"status/observed", 512, nullptr},
        {"old_pub/status/observed", 512, nullptr}, {"status/compound", 64, nullptr},
        {"old_pub/status/compound", 32, nullptr}, {"status/desired", 1, nullptr},
        {"old_pub/status/desired", 1, nullptr}},
       0, "[StatusCompoundChanged,FinishedAutomation]", 20, "done VEK.Group:g in D  C=Online,Online,[Ok]"},
      {"the same change of a floating resource",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 1, nullptr}, {"resource/nature", 2, nullptr},
        {"status/observed", 512, nullptr}, {"old_pub/status/observed", 512, nullptr},
        {"status/compound", 64, nullptr}, {"old_pub/status/compound", 32, nullptr}},
       1, nullptr, 0, nullptr},
      {"nothing but Unknown",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 1, nullptr}, {"resource/nature", 1, nullptr}}, 1,
       nullptr, 0, nullptr},
      {"a system that left with an empty node",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 1, nullptr}, {"pub.DomainName", 0, "D"},
        {"1", 0, "n1/Node/VEK.Node"}, {"resource/nature", 32, nullptr}, {"status/observed", 4, nullptr},
        {"old_pub/status/observed", 512, nullptr}, {"%bd:nodeEmpty", 1, nullptr}},
       0, "[StatusObservedChanged,StatusCommonObservedChanged,SystemLeftCluster]", 50, "left VEK.Node:n1 in D"},
      {"a system that left otherwise",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 1, nullptr}, {"pub.DomainName", 0, "D"},
        {"1", 0, "n1/Node/VEK.Node"}, {"resource/nature", 32, nullptr}, {"status/observed", 4, nullptr},
        {"old_pub/status/observed", 512, nullptr}, {"%bd:nodeEmpty", 0, nullptr}},
       0, "[StatusObservedChanged,StatusCommonObservedChanged,SystemLeftCluster]", 30, "left VEK.Node:n1 in D"},
      {"a relationship of the binder",
       {{"cols.EventFamily", 1, nullptr}, {"cols.EventType", 2, nullptr}, {"pub.DomainName", 0, "D"},
        {"10011", 0, "bind/DependsOnWhat"}, {"10012", 0, "s/Fixed/VEK.Test/n1"}, {"10014", 0, "d/Float/VEK.Test"},
        {"10001", 1, nullptr}},
       0, "[ConfigurationCreated]", 20, "new in D  rel DependsOnAny from VEK.Test:d to VEK.Test:s:n1"},
      {"a relationship of the binder of no published kind",
       {{"cols.EventFamily", 1, nullptr}, {"cols.EventType", 2, nullptr}, {"10011", 0, "bind/Mystery"},
        {"10001", 1, nullptr}},
       1, nullptr, 0, nullptr},
      {"a configuration event of the cluster's own domain",
       {{"cols.EventFamily", 1, nullptr}, {"cols.EventType", 1, nullptr}, {"pub.DomainName", 0, "TOLVA_x"},
        {"1", 0, "r"}, {"10001", 1, nullptr}},
       1, nullptr, 0, nullptr},
      {"a quorum change of the domain",
       {{"cols.EventFamily", 2, nullptr}, {"cols.EventType", 3, nullptr}, {"pub.DomainName", 0, "D"},
        {"flag/quorum", 1, nullptr}, {"old_pub/flag/quorum", 0, nullptr}},
       0, "[StatusQuorumChanged]", 30, "domain D  quorum NoQuorum"},
      {"a row the agent built is published as it is",
       {{"pub.EventCategory", 23, nullptr}, {"pub.EventReason", 0, "[Mine]"}}, 0, "[Mine]", -1, nullptr},
  };
  for (const Case &c : cases) {
    // Puts the case's description into each failure, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    PubData::DVS_Table_Row *row = rowOf(c.cells);
    // A new filter for each case, so that nothing can carry over from the one before.
    PubFilter filter;
    EXPECT_EQ(filter.checkEventAttributes(row), c.verdict);
    // Dropped rows have a null reason in the table, and comparing a string with a null pointer is
    // undefined, so the reason is looked at only for published rows.
    if (c.verdict == 0) {
      EXPECT_EQ(text(row, ATTR_EVENT_REASON), c.reason);
      EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_SEVERITY), c.severity);
      if (c.message != nullptr) {
        EXPECT_EQ(text(row, ATTR_EVENT_MESSAGE), c.message);
      }
    }
    // The checks above are EXPECTs, which do not leave the loop, so the row is released after a
    // failure as well.
    PubData::deleteDVSTableRow(row);
  }
}

TEST(PubFilter, TwoReasonsAndTheHigherNumberWins) {
  pub_testing::PublisherTestHost host(kTexts);
  // The observed state goes from 4 to 512 while the compound state stays at 64, so the reasons
  // speak of the observed state only. The category is set by hand because
  // createAttributeEventReason is called directly, without checkEventAttributes.
  PubData::DVS_Table_Row *row = rowOf({{"pub.EventCategory", 21, nullptr}, {"pub.DomainName", 0, "D"},
                                       {"1", 0, "VEK.Test:r"}, {"resource/nature", 1, nullptr},
                                       {"status/compound", 64, nullptr}, {"old_pub/status/compound", 64, nullptr},
                                       {"status/observed", 512, nullptr},
                                       {"old_pub/status/observed", 4, nullptr}});
  PubFilter filter;
  filter.createAttributeEventReason(row);
  EXPECT_EQ(text(row, ATTR_EVENT_REASON), "[StatusObservedChanged,ResourceOnline]");
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_SEVERITY), 20);
  // The text is 132, that of ResourceOnline, and not 126, "status of". The three places after "C="
  // are blank because createCommonAttributes, which makes the common states, has not run on this
  // row.
  EXPECT_EQ(text(row, ATTR_EVENT_MESSAGE), "online VEK.Test:r in D  C=,,");
  PubData::deleteDVSTableRow(row);
}

TEST(PubFilter, NamesTranslateOnlyWithThreeOrFourParts) {
  // The parts are name, class, type and, if there is a fourth, node. They are put together as
  // type:name:node, and the class is returned on its own: res1/Fixed/VEK.Test/node1 gives
  // VEK.Test:res1:node1 and Fixed. With fewer than three parts, or with nothing before the first
  // slash, the result is 1 and neither output is written.
  struct Name {
    const char *in;
    int result;
    const char *out;
    const char *resourceClass;
  } names[] = {{"res1/Fixed/VEK.Test/node1", 0, "VEK.Test:res1:node1", "Fixed"},
               {"res1/Float/VEK.Test", 0, "VEK.Test:res1", "Float"},
               {"res1/Fixed", 1, "", ""},
               {"/Fixed/VEK.Test", 1, "", ""},
               {"plain", 1, "", ""}};
  for (const Name &n : names) {
    std::string out, resourceClass;
    EXPECT_EQ(PubFilter::translateResourceName(n.in, &out, &resourceClass), n.result) << n.in;
    EXPECT_EQ(out, n.out) << n.in;
    EXPECT_EQ(resourceClass, n.resourceClass) << n.in;
  }
}

TEST(PubFilter, CommonStatesAndADesiredStateWithoutOne) {
  // The old observed state 99999 is outside the table on purpose, and the desired states 8 and 4
  // show one value without a common state and one with it.
  PubData::DVS_Table_Row *row = rowOf({{"status/observed", 512, nullptr}, {"status/startable", 2, nullptr},
                                       {"status/desired", 8, nullptr}, {"old_pub/status/observed", 99999, nullptr},
                                       {"old_pub/status/desired", 4, nullptr}});
  PubFilter filter;
  filter.createCommonAttributes(row);
  EXPECT_EQ(text(row, ATTR_STATUS_COMMON_OBSERVED), "Online");
  // The operational cell carries a number and a text: startable 2 gives 32768 and, in brackets,
  // [StartInhibited].
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_STATUS_COMMON_OPERATIONAL), 32768);
  EXPECT_EQ(text(row, ATTR_STATUS_COMMON_OPERATIONAL), "[StartInhibited]");
  EXPECT_EQ(text(row, ATTR_STATUS_COMMON_OBSERVED_OLD), "NotApplicable");  // out of the table: Null
  EXPECT_EQ(text(row, ATTR_STATUS_COMMON_DESIRED), "");
  EXPECT_EQ(text(row, ATTR_STATUS_COMMON_DESIRED_OLD), "ForceDown");
  std::string event;
  // Three entries are asked for but only two appear in the text. The common states are written
  // without quotes even in mode 1.
  PubData::addAttributes(EVENT_RESOURCE_STATUS_ATTR_TABLE, 3, row, &event, 1);
  EXPECT_EQ(event, ";c_status_observed=Online;c_status_operational=[StartInhibited]");
  PubData::deleteDVSTableRow(row);
}

TEST(PubFilter, AutomationManagerEventsAndLongMessages) {
  // Text 121 is longer than a cell: 2000 letters come before the place for the domain name.
  pub_testing::PublisherTestHost host({{120, "started in %s"}, {121, std::string(2000, 'm') + "%s"}});
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(66);
  PubFilter filter;
  // The second argument chooses the event: 0 is started, with severity 20, and 1 is stopped, with
  // severity 30. Both are of category 23.
  filter.createAutomationManagerEventAttributes(row, 0, "");
  EXPECT_EQ(text(row, ATTR_EVENT_REASON), "[StartedAutomationManager]");
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_CATEGORY), 23);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_SEVERITY), 20);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_RESOURCE_NATURE), 64);
  EXPECT_EQ(text(row, ATTR_EVENT_MESSAGE), "started in N/A");
  // The row already has its category, so the filter lets it through although it has neither family
  // nor type.
  EXPECT_EQ(filter.checkEventAttributes(row), 0);
  // The same row is used again; without the reset, cells of the started event could remain in it.
  PubData::resetDVSTableRow(row);
  filter.createAutomationManagerEventAttributes(row, 1, "D");
  EXPECT_EQ(text(row, ATTR_EVENT_REASON), "[StoppedAutomationManager]");
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_SEVERITY), 30);
  // The message is cut to the 1023 bytes a cell holds, so the domain name, which would come after
  // 2000 letters, is lost.
  EXPECT_EQ(text(row, ATTR_EVENT_MESSAGE), std::string(1023, 'm'));
  PubData::deleteDVSTableRow(row);
}

}  // namespace
