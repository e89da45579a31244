/*
 * Runs recording, snapshot, processing and read instructions through the administration
 * interpreter and checks the outcome in three places: the work item's return code and reason, the
 * reports decoded from its reply, and the files on disk. The recording state sits in the shared
 * current administration structure, so the effect of an instruction outlasts the work item that
 * carried it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/config/ZelDiagInfoDestination.h"
#include "engine/config/tests/ConfigFixture.h"

namespace config_testing {
namespace {

using ZelDataVector::testing::Decoded;
namespace fs = std::filesystem;

class AdmInterpreterTest : public ConfigTest {
 protected:
  fs::path diagDirectory() const { return onNode(ZelDiagInfoDestination::cv_szDirectory); }
  static Make snapshot(const std::string &name) { return withName(ZelPCode::instRecordDiagInfoSnapshot, name); }
  static Make startRecording(const std::string &name) { return withName(ZelPCode::instStartDiagInfoRecording, name); }
  // Gives an empty string when the reply has no reports, so a search in it fails the check instead
  // of calling back() on an empty vector.
  static std::string lastReport(const Decoded &reply) {
    const std::vector<std::string> reports = reportsOf(reply);
    return reports.empty() ? "" : reports.back();
  }
};

TEST_F(AdmInterpreterTest, RecordingStartsOnceAndStopsOnce) {
  // Four instructions run in one item but only two report: the second start is refused with 8:4496
  // while the first recording is on, and the second stop gives 4:4500 because nothing is recording
  // any more.
  WorkItem &item = workItem({startRecording("first.dvs"), startRecording("second.dvs"),
                             plain(ZelPCode::instStopDiagInfoRecording), plain(ZelPCode::instStopDiagInfoRecording)});
  item.context.runProcedure(*procedure(*item.reader, "MAIN"));
  const std::vector<std::string> reports = reportsOf(reply(item));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, 7), "8:4496:");
  EXPECT_EQ(reports[1].substr(0, 7), "4:4500:");
  // The refused start must not leave a file behind. The accepted one ends at 92 bytes: the first
  // record starts at byte 80, and the end record is a 12-byte header without data.
  EXPECT_FALSE(fs::exists(diagDirectory() / "second.dvs"));
  // The first file was kept until the stop, which wrote its end record.
  EXPECT_EQ(fs::file_size(diagDirectory() / "first.dvs"), 92u);
  EXPECT_FALSE(ZelAdmStructure::current->isRecordingDiagInfo());
}

TEST_F(AdmInterpreterTest, RecordingNamesTheFileInTheDiagnosticsDirectory) {
  run(workItem({startRecording("rec.dvs")}));
  EXPECT_EQ(ZelAdmStructure::current->getDiagInfoRecordDest(), (diagDirectory() / "rec.dvs").string());
}

TEST_F(AdmInterpreterTest, ASnapshotLeavesAnEmptyFileAndDoesNotRecord) {
  // The directory has to exist before the stream can create the file; the old text shows that the
  // snapshot truncates what it finds.
  std::filesystem::create_directories(diagDirectory());
  std::ofstream(diagDirectory() / "snap.dvs") << "old contents";
  WorkItem &item = workItem({snapshot("snap.dvs")});
  run(item);
  EXPECT_EQ(item.context.getRetCode(), 0u);
  EXPECT_EQ(fs::file_size(diagDirectory() / "snap.dvs"), 0u);
  EXPECT_FALSE(ZelAdmStructure::current->isRecordingDiagInfo());
}

// Only plain files of the diagnostics directory are written, never through a link.
TEST_F(AdmInterpreterTest, DestinationsOutsideTheDiagnosticsDirectoryAreRefused) {
  fs::create_directories(diagDirectory() / "adir");
  std::ofstream(onNode("/outside.txt")) << "keep";
  fs::create_symlink(onNode("/outside.txt"), diagDirectory() / "link.dvs");
  struct Case {
    const char *name;
    bool accepted;
    int errorNumber;
  };
  // A name is accepted bare or as a full path directly inside the directory. A path that leaves it
  // through .., or that names a subdirectory, gets EACCES even if it begins with the right
  // directory. A link and a directory lie in the right place and get errors of their own, ELOOP
  // and EISDIR.
  const Case cases[] = {
      {"plain.dvs", true, 0},
      {"/var/zv/log/mc/VEK.Ombrel/diag/full.dvs", true, 0},
      {"../escape.dvs", false, EACCES},
      {"/var/zv/log/mc/VEK.Ombrel/diag/../escape.dvs", false, EACCES},
      {"/etc/passwd", false, EACCES},
      {"sub/file.dvs", false, EACCES},
      {"..", false, EACCES},
      {"link.dvs", false, ELOOP},
      {"adir", false, EISDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WorkItem &item = workItem({snapshot(c.name)});
    const Decoded reply = run(item);
    if (c.accepted) {
      EXPECT_EQ(item.context.getRetCode(), 0u);
      EXPECT_TRUE(fs::exists(diagDirectory() / fs::path(c.name).filename()));
      continue;
    }
    EXPECT_EQ(item.context.getRetCode(), 8u);
    EXPECT_EQ(item.context.getRetCodeReason(), 4492u);
    // The system's text after the number is not compared, for example ../escape.dvs: OPEN ERROR
    // 13: on Linux.
    const std::string expected = std::string(c.name) + ": OPEN ERROR " + std::to_string(c.errorNumber) + ": ";
    EXPECT_NE(lastReport(reply).find(expected), std::string::npos) << lastReport(reply);
  }
  // Checked after the loop: the target of link.dvs still holds its text, and ../escape.dvs created
  // nothing in the parent directory.
  std::ifstream outside(onNode("/outside.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "keep");
  EXPECT_FALSE(fs::exists(onNode("/var/zv/log/mc/VEK.Ombrel/escape.dvs")));
}

TEST_F(AdmInterpreterTest, ADiagnosticsDirectoryThatIsALinkIsRefused) {
  fs::create_directories(onNode("/elsewhere"));
  // Only the parent is made, because the link has to take the place of the directory itself.
  fs::create_directories(diagDirectory().parent_path());
  fs::create_directory_symlink(onNode("/elsewhere"), diagDirectory());
  WorkItem &item = workItem({startRecording("rec.dvs")});
  const Decoded reply = run(item);
  EXPECT_EQ(item.context.getRetCodeReason(), 4492u);
  EXPECT_NE(lastReport(reply).find("rec.dvs: OPEN ERROR " + std::to_string(ENOTDIR)), std::string::npos);
  EXPECT_FALSE(fs::exists(onNode("/elsewhere/rec.dvs")));
  EXPECT_FALSE(ZelAdmStructure::current->isRecordingDiagInfo());
}

TEST_F(AdmInterpreterTest, ProcessingInstructionsAreAcceptedAndOthersAreNotApplicable) {
  WorkItem &item = workItem({plain(ZelPCode::instReset), plain(ZelPCode::instStartProcessing),
                             plain(ZelPCode::instStopProcessing),
                             [](ZelDataVector::VectorBuilder &) {
                               return Instruction{ZelPCode::instEnableQueueProcessing, Content().word(101)};
                             },
                             [](ZelDataVector::VectorBuilder &) {
                               return Instruction{ZelPCode::instDisableQueueProcessing, Content().word(1)};
                             }});
  run(item);
  EXPECT_EQ(item.context.getRetCode(), 0u);
  // Two reports show that the first refusal does not keep the second instruction from being run.
  WorkItem &other = workItem({plain(ZelPCode::instEvaluate), plain(ZelPCode::instCompleteConfiguration)});
  const std::vector<std::string> reports = reportsOf(run(other));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].substr(0, 7), "8:4264:");
  EXPECT_EQ(reports[1].substr(0, 7), "8:4264:");
}

TEST_F(AdmInterpreterTest, ReadActionsOtherThanReadingDoNothing) {
  // Reading from /nowhere/ would fail for want of a map file, so return code 0 shows that action 2
  // does not open the location.
  WorkItem &item = workItem({readConfiguration("/nowhere/", "PROD", 2)});
  run(item);
  EXPECT_EQ(item.context.getRetCode(), 0u);
  // An action the instruction set does not list reaches the interpreter only directly.
  WorkItem &direct = workItem();
  adminInterpreter.readConfiguration(direct.context, ZelPCode::String{0}, ZelPCode::String{0}, 3, 0);
  EXPECT_EQ(direct.context.getRetCode(), 0u);
  EXPECT_EQ(manager().getNumberOfParts(), 0u);
}

}  // namespace
}  // namespace config_testing
