/*
 * Checks the layout of the diagnostic recording file and the lifetime of the administration
 * structure. The tests hand an open file to the administration, let it write records directly or
 * through a configuration read, stop the recording and take the raw bytes apart. A record is a
 * header of three 4-byte words, type, parameter and data length, followed by the data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/config/tests/ConfigFixture.h"

namespace config_testing {
namespace {

using Bytes = std::vector<unsigned char>;

// Records of the diagnostic recording file: where each starts, its header and its data.
class AdmStructureTest : public ConfigTest {
 protected:
  struct Record {
    long offset;
    Word type, parameter, length;
    Bytes data;
  };

  static ZelAdmStructure &admin() { return *ZelAdmStructure::current; }

  // Opens a recording file that already holds `existing` bytes and records into it.
  std::string startRecording(std::size_t existing = 0) {
    const std::string path = onNode("/rec.dvs").string();
    // The handle passes to the administration and the test does not close it, so the file is to be
    // read back only after the recording has stopped.
    std::FILE *file = std::fopen(path.c_str(), "wb+");
    const Bytes filler(existing, 0xEE);
    if (existing) std::fwrite(filler.data(), 1, existing, file);
    admin().enableDiagInfoRecording(path.c_str(), file);
    return path;
  }
  static Bytes contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Reads the words in the byte order of the machine. Header and data must lie inside the file,
  // since neither the offset nor the length is checked here.
  static Record recordAt(const Bytes &file, long offset) {
    Record record{offset, 0, 0, 0, {}};
    std::memcpy(&record.type, file.data() + offset, 4);
    std::memcpy(&record.parameter, file.data() + offset + 4, 4);
    std::memcpy(&record.length, file.data() + offset + 8, 4);
    record.data.assign(file.begin() + offset + 12, file.begin() + offset + 12 + record.length);
    return record;
  }
};

TEST_F(AdmStructureTest, RecordsStartAtTheNextMultipleOfEighty) {
  const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (std::size_t existing : {std::size_t{0}, std::size_t{200}}) {
    SCOPED_TRACE(existing);
    const std::string path = startRecording(existing);
    admin().recordDiagInfo(ZelAdmStructure::RECORD_SEND, 5, ten.data(), ten.size());
    admin().recordDiagInfo(ZelAdmStructure::RECORD_CONFIG_PART_SCHED, 0, ten.data(), 3);
    admin().disableDiagInfoRecording();
    EXPECT_FALSE(admin().isRecordingDiagInfo());
    EXPECT_EQ(admin().getDiagInfoRecordDest(), "");

    const Bytes file = contents(path);
    // In an empty file the first record starts at 80, not 0; after 200 bytes it starts at 240. It
    // takes 12 + 10 bytes, 80 to 101, so the second starts at 160. That one takes 15 bytes, so the
    // end record starts at 240. Being a bare header, it makes the file 252 bytes long, or 412 with
    // the filler.
    const long first = existing ? 240 : 80, second = existing ? 320 : 160, end = second + 80;
    ASSERT_EQ(file.size(), static_cast<std::size_t>(end + 12));
    const Record send = recordAt(file, first);
    EXPECT_EQ(send.type, 6u);
    EXPECT_EQ(send.parameter, 5u);
    EXPECT_EQ(send.data, ten);
    const Record part = recordAt(file, second);
    EXPECT_EQ(part.type, 1u);
    EXPECT_EQ(part.data, Bytes(ten.begin(), ten.begin() + 3));
    const Record last = recordAt(file, end);
    EXPECT_EQ(last.type, static_cast<Word>(ZelAdmStructure::RECORD_END));
    EXPECT_EQ(last.length, 0u);
    EXPECT_EQ(file[first + 22], 0u);  // skipped bytes stay zero
    EXPECT_EQ(file[existing ? 199 : 0], existing ? 0xEE : 0u);
  }
}

TEST_F(AdmStructureTest, StoppingWithoutRecordingDoesNothing) {
  admin().disableDiagInfoRecording();
  admin().stopDiagInfoRecording();
  admin().recordDiagInfo(ZelAdmStructure::RECORD_SEND, 0, nullptr, 0);
  EXPECT_FALSE(admin().isRecordingDiagInfo());
  // The trace list is static and lives as long as the process, so this check needs it to be empty
  // when the test starts.
  EXPECT_TRUE(config_test_bridge::traces().empty());
}

TEST_F(AdmStructureTest, AFailedRecordIsTracedAndStopsTheRecording) {
  const std::string path = onNode("/readonly.dvs").string();
  std::ofstream(path) << "x";
  // A stream opened for reading only makes the write of the record fail.
  admin().enableDiagInfoRecording(path.c_str(), std::fopen(path.c_str(), "rb"));
  const Bytes data(4, 1);
  admin().recordDiagInfo(ZelAdmStructure::RECORD_SEND, 0, data.data(), data.size());
  EXPECT_FALSE(admin().isRecordingDiagInfo());
  EXPECT_EQ(admin().getDiagInfoRecordDest(), "");
  ASSERT_EQ(config_test_bridge::traces().size(), 1u);
  EXPECT_EQ(config_test_bridge::traces()[0].rfind("KARVE-DIAGINFO recording to " + path + " stopped: ", 0), 0u)
      << config_test_bridge::traces()[0];
}

TEST_F(AdmStructureTest, EveryPartFileReadIsRecordedWhole) {
  writeFile("/cfg/NOLDRMAP", "PROD x SET1\n");
  writeFile("/cfg/SET1", "CFGLEVEL=1\nPARTA STRUCTURE S\nPARTB SCHEDULE S\n");
  const Bytes partA = partDefining({"A"}), partB = partDefining({"B", "C"});
  writeBytes("/cfg/PARTA", partA);
  writeBytes("/cfg/PARTB", partB);
  const std::string path = startRecording();
  // The parts are read and not applied: the read alone records their bytes.
  run(workItem({readConfiguration("/cfg/", "PROD")}));
  admin().disableDiagInfoRecording();
  const Bytes file = contents(path);
  const Record first = recordAt(file, 80);
  EXPECT_EQ(first.type, static_cast<Word>(ZelAdmStructure::RECORD_CONFIG_PART_STRUC));
  EXPECT_EQ(first.data, partA);
  // Rounds up from the last byte of the first record: with a part of 100 bytes that byte is 191,
  // 191 / 80 * 80 gives 160, and adding 80 gives 240.
  const long next = (80 + 12 + static_cast<long>(partA.size()) - 1) / 80 * 80 + 80;
  const Record second = recordAt(file, next);
  EXPECT_EQ(second.type, static_cast<Word>(ZelAdmStructure::RECORD_CONFIG_PART_SCHED));
  EXPECT_EQ(second.data, partB);
}

TEST_F(AdmStructureTest, TheScheduleStructureLivesWithTheAdministration) {
  EXPECT_NE(ZelSchStructure::psCurrent, nullptr);
  // Destroying the administration takes the schedule structure with it, and creating it again
  // brings both back, so the test ends with an instance in place.
  ZelAdmStructure::destroyInstance();
  EXPECT_EQ(ZelAdmStructure::current, nullptr);
  EXPECT_EQ(ZelSchStructure::psCurrent, nullptr);
  ZelAdmStructure::createInstance();
  EXPECT_NE(ZelSchStructure::psCurrent, nullptr);
}

}  // namespace
}  // namespace config_testing
