/*
 * Exercises the history of messages that the structure records for work items. recordHistory()
 * opens a history when none is current, and endWorkItem() or closeCurrentHistory() closes it, so
 * that the next message starts another. The tests check the tokens that number the histories, the
 * cap on kept records, the selection by queries and callbacks, and the file written when a work
 * item ends. The file lies below the fixture's root directory.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "engine/language/TableDefinition.h"
#include "engine/model/testing/ModelFixture.h"

namespace {

using History = ZelWorkItemHistory;

class HistoryTest : public ModelFixture {
 protected:
  // The directory constant is appended straight to root, so it has to bring its own leading
  // separator.
  std::string historyFile() const {
    return root + ZelStructure::cv_szHistoryDirectory + "/" + ZelStructure::cv_szHistoryFileName;
  }
  // Counts the bytes by reading them. A file that cannot be opened gives 0, the same as an empty
  // one.
  std::size_t fileSize(const std::string &path) const {
    std::ifstream in(path, std::ios::binary);
    return in ? static_cast<std::size_t>(std::distance(std::istreambuf_iterator<char>(in), {})) : 0;
  }
  // Closes the work item's history as the end of a work item does.
  void endWorkItem() { evaluate(true); }
  // The same columns serve both kinds of history table; the scope passed in is what tells them
  // apart, and it doubles as the table id.
  ZelDataVector::OutMsg::Table *table(ZelDataVector::OutMsg &out, ZelDataVector::Word scope) {
    ZelDataVector::TableDefinition spec;
    spec.uTableId = scope;
    spec.uScopeId = scope;
    for (ZelDataVector::Word column : {0x8010, 0x8020, 0x8030, 0x8040, 0x8050, 0x8061, 0x1011})
      spec.fixedColumns.push_back({column, false, {}});
    spec.blockColumns = {0x1011, 0x8071};
    return out.addTable(spec);
  }
};

TEST_F(HistoryTest, WorkItemsWithTheSameStartAreToldApartByTokens) {
  // Entry-point work items have no start: their histories begin at the null stamp.
  structure->setCurrentContext(&context);
  structure->recordHistory(nullptr, "first");
  // Closing by hand gives two histories under one context, so both have the same start and only
  // the token can separate them.
  structure->closeCurrentHistory();
  structure->recordHistory(nullptr, "second");
  structure->closeCurrentHistory();
  structure->setCurrentContext(nullptr);
  EXPECT_EQ(2U, structure->getNumberOfHistories());
  std::vector<std::uint32_t> tokens;
  // A null resource selects the messages recorded without one. The lambda captures nothing and so
  // reaches the vector through the data pointer; returning 1 lets the walk go on to the next
  // message.
  structure->forEachResourceHistoryMsg(
      nullptr,
      [](std::uint32_t token, std::uint32_t date, std::uint32_t time, std::uint32_t, std::uint32_t, const char *,
         const char *, void *data) {
        EXPECT_EQ(0U, date);
        EXPECT_EQ(0U, time);
        static_cast<std::vector<std::uint32_t> *>(data)->push_back(token);
        return 1;
      },
      &tokens);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), tokens);
  EXPECT_EQ("KARVE-HIST: 0", test_bridge::calls().traces.front());
  EXPECT_EQ("KARVE-Hist for <NULL>: first", test_bridge::calls().traces[1]);
}

TEST_F(HistoryTest, TheCapDropsTheOldestHistoryButNeverTheCurrentOne) {
  // The count is compared with the cap before a record is added. At b2 it is 3 (a1, a2, b1), which
  // is not above 3, so both histories stay; at b3 it is 4, so a's two records go and b3 makes it 3
  // again.
  structure->setMaxNumOfHistoryRecords(3);
  for (const char *message : {"a1", "a2"}) structure->recordHistory(nullptr, message);
  endWorkItem();
  for (const char *message : {"b1", "b2"}) structure->recordHistory(nullptr, message);
  EXPECT_EQ(2U, structure->getNumberOfHistories());
  structure->recordHistory(nullptr, "b3");  // the count is above the cap: a's history goes
  EXPECT_EQ(1U, structure->getNumberOfHistories());
  EXPECT_EQ(3U, structure->getNumOfHistoryRecords());
  for (const char *message : {"b4", "b5"}) structure->recordHistory(nullptr, message);  // the current one stays
  // At b5 the count is again 4, but the current history is the only one left, so it grows past the
  // cap to 5.
  EXPECT_EQ(1U, structure->getNumberOfHistories());
  EXPECT_EQ(5U, structure->getCurrentHistory()->numberOfRecords());
}

TEST_F(HistoryTest, QueriesSelectByTokenTimeAndResource) {
  ZelResource *r = resource("r");
  context.start.set(0x07EA0C01, 0x01000000);
  structure->setCurrentContext(&context);
  structure->recordHistory(r->getId().getHandle(), "on r");
  structure->recordHistory(nullptr, "on nobody");
  structure->setCurrentContext(nullptr);
  endWorkItem();

  ZelDataVector::OutMsg out(nullptr, nullptr, false, false);
  ZelDataVector::OutMsg::Table *workItem = table(out, History::tsHistoryWorkitem);
  // The arguments after the filter are a token and two pairs of date and time; zeros leave them
  // unrestricted. The result is the number of rows added, and the two messages of one work item
  // share a row.
  EXPECT_EQ(1, structure->queryHistory(*workItem, History::Filter{}, 0, 0, 0, 0, 0));
  EXPECT_EQ(1U, workItem->getNumberOfRows());
  EXPECT_EQ(0, structure->queryHistory(*workItem, History::Filter{}, 0xFFFFFFFF, 0, 0, 0, 0));
  EXPECT_EQ(1, structure->queryHistory(*workItem, History::Filter{}, 1, 0x07EA0C01, 0x01000000, 0, 0));
  // The start matches but the token does not, so nothing is found.
  EXPECT_EQ(0, structure->queryHistory(*workItem, History::Filter{}, 2, 0x07EA0C01, 0x01000000, 0, 0));
  EXPECT_EQ(0, structure->queryHistory(*workItem, History::Filter{}, 0, 0x07EA0C02, 0, 0, 0));
  // The upper bound is on the start's own date but at time 0, which is before the start time, so
  // the history falls outside.
  EXPECT_EQ(0, structure->queryHistory(*workItem, History::Filter{}, 0, 0, 0, 0x07EA0C01, 0));

  ZelDataVector::OutMsg::Table *byResource = table(out, History::tsHistoryResource);
  // Selects the records that belong to no resource, here the single "on nobody".
  History::Filter global{History::Filter::noResource, nullptr};
  EXPECT_EQ(1, structure->queryHistory(*byResource, global, 0, 0, 0, 0, 0));
  EXPECT_EQ(1U, byResource->getNumberOfRows());

  std::vector<std::string> messages;
  auto collect = [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *,
                    const char *message, void *data) {
    static_cast<std::vector<std::string> *>(data)->push_back(message);
    return 1;
  };
  structure->forEachResourceHistoryMsg(r, collect, &messages);
  structure->forEachResourceHistoryMsg(nullptr, collect, &messages);
  EXPECT_EQ((std::vector<std::string>{"on r", "on nobody"}), messages);
}

TEST_F(HistoryTest, AWorkItemThatRecordsNothingWritesNoFile) {
  endWorkItem();
  EXPECT_EQ(0U, structure->getNumberOfHistories());
  EXPECT_EQ(0U, fileSize(historyFile()));
}

TEST_F(HistoryTest, TheLastHistoryIsWrittenUnderTheNodeRoot) {
  structure->recordHistory(nullptr, "one");
  endWorkItem();
  const std::size_t first = fileSize(historyFile());
  EXPECT_GT(first, 0U);
  // Only sizes are compared, so the second message has to be longer for the check to tell that the
  // file was written again.
  structure->recordHistory(nullptr, "a longer message than the first one");
  endWorkItem();
  EXPECT_GT(fileSize(historyFile()), first);
  // The temporary file next to the history file must be gone after a successful write.
  EXPECT_NE(0, access((historyFile() + ".tmp").c_str(), F_OK));
}

TEST_F(HistoryTest, ASymbolicLinkInPlaceOfTheFileIsRefused) {
  const std::string directory = root + ZelStructure::cv_szHistoryDirectory;
  // No history has been written yet, so the test makes the directory itself; the link needs it.
  std::filesystem::create_directories(directory);
  const std::string target = root + "/elsewhere";
  // The temporary stream is closed at the end of the statement, so the four bytes are in the file
  // before the link is made.
  std::ofstream(target) << "keep";
  ASSERT_EQ(0, symlink(target.c_str(), historyFile().c_str()));
  structure->recordHistory(nullptr, "one");
  endWorkItem();
  // Still the four bytes of "keep": nothing was written through the link.
  EXPECT_EQ(4U, fileSize(target));
  EXPECT_NE(std::string::npos, test_bridge::calls().traces.back().find("history file not written"));
  // The work item is not harmed: the history is kept.
  EXPECT_EQ(1U, structure->getNumberOfHistories());
}

}  // namespace
