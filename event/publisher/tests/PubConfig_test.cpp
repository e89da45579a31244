// The configuration file as a table of contents against the modules read or the error, and
// the refusals of files others could change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "event/publisher/PubConfig.h"
#include "event/publisher/PubError.h"
#include "event/publisher/testing/PublisherTestHost.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a configuration file in a directory named by process id, so that test processes
// running side by side do not share it. read() turns the outcome into one string, which lets a
// test compare modules and errors alike.
class PubConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pubconfig_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "qelPublisher.conf").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The mode is set by chmod after writing because the umask would strip bits from a newly created
  // file, and the refusal tests need exactly 0664 or 0646.
  void write(const std::string &content, mode_t mode = 0644) {
    std::ofstream(path_, std::ios::binary) << content;
    ::chmod(path_.c_str(), mode);
  }
  // The modules as "NAME{KEY=value,...}", or the error as "<reason>: <text>".
  std::string read() {
    PubConfig config(path_);
    try {
      config.readFile();
    } catch (const PubError &error) {
      return std::to_string(error.getRetCodeReason()) + ": " + error.getDetails();
    }
    std::string out;
    for (int i = 0; i < config.getNumberPublisher(); ++i) {
      const PubModule *module = config.getPublisher(i);
      out += std::string(module->getPublisherName()) + "{";
      // Only these four keys are shown, in this order whatever the file's order; a module's other
      // parameters do not appear in the result.
      for (const char *key : {"LIBRARYPATH", "CONFIGPATH", "KEY", "MODE"})
        if (const char *value = module->getParam(key)) out += std::string(key) + "=" + value + ",";
      out += "}";
    }
    return out;
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(PubConfigTest, FilesAgainstTheirModulesOrError) {
  // Errors name this fixed path, not the temporary file that was really read.
  const std::string file = "Syntax error in file: /etc/Ostrel/mok/qelPublisher.conf";
  // The expected strings pin down the syntax. Keys match in any case, blanks inside a value are
  // dropped ("My Mod" gives MyMod), and the value starts after the first equal sign, so "key=a=b"
  // gives "a=b". A line with a trailing comment counts for nothing, which is why MODE is missing
  // from its result. A two-character line such as "ab" is skipped, while "abc" is an error.
  const struct {
    const char *content;
    std::string expected;
  } cases[] = {
      {"publisher = Alpha\nLibraryPath=/lib/a.so\n", "Alpha{LIBRARYPATH=/lib/a.so,}"},
      {"Publisher=My Mod\n", "MyMod{}"},
      {"Key=a=b\nPUBLISHER=M\nkey=a=b\nMODE=x # trailing comment\n", "M{KEY=a=b,}"},
      {"PUBLISHER=M\nab\n", "M{}"},
      {"PUBLISHER=M\nabc\n", "21: " + file + " line: 2 Required equal sign not found in config file."},
      {"PUBLISHER=M\n=value\n", "21: " + file + " line: 2 Empty parameter or value in config file."},
      {"PUBLISHER=\n", "21: " + file + " line: 1 Empty parameter or value in config file."},
      {"PUBLISHER=A\nPUBLISHER=B\nPUBLISHER=A\n", "21: " + file + " Publisher=A exists already."},
      {"# only\n# comments\n", "21: " + file + " Parameter 'Publisher' missing."},
      {"", "21: " + file + " Parameter 'Publisher' missing."},
      {"PUBLISHER=M\r\nCONFIGPATH=/etc/a.conf\r\n", "M{CONFIGPATH=/etc/a.conf,}"},
  };
  for (const auto &c : cases) {
    write(c.content);
    EXPECT_EQ(read(), c.expected) << c.content;
  }
}

TEST_F(PubConfigTest, LongLinesBinaryGarbageAndTooManyEntries) {
  pub_testing::PublisherTestHost host;
  write("PUBLISHER=M\nKEY=" + std::string(4091, 'v') + "\n");  // 4095 characters: accepted
  // Only the length is compared: 8 characters of frame and 4091 of value, 4099 in all.
  EXPECT_EQ(read().size(), std::string("M{KEY=,}").size() + 4091);
  write("PUBLISHER=M\n\nKEY=" + std::string(5000, 'v') + "\n");
  EXPECT_EQ(read(), "21: Syntax error in file: /etc/Ostrel/mok/qelPublisher.conf line: 3 Line longer than 4095 characters.");
  // The length 10 is given because the bytes contain zeros, and the literal is split after \x7f
  // because the E would otherwise be read as another hex digit.
  write(std::string("\x7f" "ELF\x01\x00\x00\x00\xff\xfe", 10) + "\n" + std::string(300, '\0'));
  EXPECT_EQ(read().substr(0, 4), "21: ");

  std::string many = "PUBLISHER=M\n";
  for (int i = 0; i < 17; ++i) many += "P" + std::to_string(i) + "=v\n";
  write(many);
  // The reads above may have logged as well, so the new entries are counted from here.
  const size_t before = host.entries().size();
  PubConfig config(path_);
  config.readFile();
  EXPECT_NE(config.getPublisher(0)->getParam("P14"), nullptr);
  EXPECT_EQ(config.getPublisher(0)->getParam("P15"), nullptr);
  const auto entries = host.entries();
  // This has to be an ASSERT, as the checks below index into the entries.
  ASSERT_EQ(entries.size(), before + 2);
  EXPECT_EQ(entries[before].row, 21);
  EXPECT_EQ(entries[before].detail, "'/etc/Ostrel/mok/qelPublisher.conf' Line=17");
  EXPECT_EQ(entries[before + 1].detail, "'/etc/Ostrel/mok/qelPublisher.conf' Line=18");
}

TEST_F(PubConfigTest, FilesOthersMayChangeAreNotRead) {
  pub_testing::PublisherTestHost host;
  const std::string refused = "22: Can't open file: '/etc/Ostrel/mok/qelPublisher.conf'. External Publisher disabled.";
  // 0664 lets the group write and 0646 lets everybody else. Both are refused with the same text as
  // a missing file or a directory at that path.
  write("PUBLISHER=M\n", 0664);
  EXPECT_EQ(read(), refused);
  write("PUBLISHER=M\n", 0646);
  EXPECT_EQ(read(), refused);
  fs::remove(path_);
  EXPECT_EQ(read(), refused);
  fs::create_directory(path_);
  EXPECT_EQ(read(), refused);
  // One log entry of row 22 for each of the four refusals.
  EXPECT_EQ(host.rows(), (std::vector<int>{22, 22, 22, 22}));
  // The directory has to go first, or write() could not create a file under its name.
  fs::remove(path_);
  write("PUBLISHER=M\n", 0600);
  EXPECT_EQ(read(), "M{}");
}

TEST_F(PubConfigTest, TheBuiltInModuleNeverDisplacesTheFile) {
  pub_testing::PublisherTestHost host;
  write("PUBLISHER=WQT\nLIBRARYPATH=/opt/wqt.so\n");
  PubConfig named(path_);
  named.readFile();
  // The file already names a module WQT, so nothing is added and its own library path stays.
  named.addWQTPublisher();
  ASSERT_EQ(named.getNumberPublisher(), 1);
  EXPECT_STREQ(named.getPublisher(0)->getParam("LIBRARYPATH"), "/opt/wqt.so");

  std::string fifteen;
  // Fifteen modules fill the configuration. addWQTPublisher then adds nothing and logs row 21,
  // whereas addPublisher, called directly below, throws.
  for (int i = 0; i < 15; ++i) fifteen += "PUBLISHER=M" + std::to_string(i) + "\n";
  write(fifteen);
  PubConfig full(path_);
  full.readFile();
  full.addWQTPublisher();
  EXPECT_EQ(full.getNumberPublisher(), 15);
  EXPECT_EQ(host.rows(), std::vector<int>{21});
  EXPECT_THROW(full.addPublisher(std::make_unique<PubModule>(), 16), PubError);

  // readFile() is not called, so the missing file does not matter and the built-in module stands
  // alone at index 0.
  PubConfig empty(path_ + ".absent");
  empty.addWQTPublisher();
  ASSERT_EQ(empty.getNumberPublisher(), 1);
  EXPECT_STREQ(empty.getPublisher(0)->getPublisherName(), "WQT");
  EXPECT_STREQ(empty.getPublisher(0)->getParam("LIBRARYPATH"), "libWQTPublisher.so");
  EXPECT_EQ(empty.getPublisher(1), nullptr);
}

}  // namespace
