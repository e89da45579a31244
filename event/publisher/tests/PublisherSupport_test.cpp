// Messages, error-log entries and file removal of the publisher support functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event/publisher/PubError.h"
#include "event/publisher/PublisherSupport.h"

namespace {

// Installs a host whose callbacks read and write the fixture's own members, so a test steers
// logging through logging_ and finds the reported rows in rows_.
class PublisherSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    texts_.assign(178, "text");
    texts_[118] = "3174-750 first publisher text";
    texts_[177] = "last";
    PublisherHost host;
    // A raw pointer into texts_, so the vector must not be resized while this host is installed.
    host.texts = texts_.data();
    host.textCount = static_cast<int>(texts_.size());
    host.sysMsgLogging = [this] { return logging_; };
    host.sysmsg = [this](int row, const char *, int, const char *, int, const void *, int) { rows_.push_back(row); };
    publisher_setHost(host);
  }
  // The callbacks capture this, so the host is replaced before the fixture goes away.
  void TearDown() override { publisher_setHost({}); }
  std::vector<const char *> texts_;
  std::vector<int> rows_;
  bool logging_ = true;
};

TEST_F(PublisherSupport, MessagesByNumber) {
  // Slot 0 holds a text, yet number 0 is refused; 178 equals textCount, one past the last valid
  // number, 177.
  EXPECT_STREQ(publisher_msg(0), "Bad message id for message set Ombrel_set");
  EXPECT_STREQ(publisher_msg(178), "Bad message id for message set Ombrel_set");
  EXPECT_STREQ(publisher_msg(177), "last");
  EXPECT_STREQ(publisher_msg(118), "3174-750 first publisher text");
  // No catalogue opened: the built-in text.
  EXPECT_STREQ(publisher_catmsg(118), "3174-750 first publisher text");
}

TEST_F(PublisherSupport, ErrorLogEntriesOnlyWhileLoggingIsOn) {
  publisher_sysmsg(21, __FILE__, __LINE__, "1.0", 1, "detail", 7, nullptr);
  // The callback reads the flag when called, so this takes effect without setting the host again.
  logging_ = false;
  publisher_sysmsg(22, __FILE__, __LINE__, "1.0", 1, nullptr, 0, nullptr);
  EXPECT_EQ(rows_, std::vector<int>{21});
  publisher_syslog(PubError(24, "configuration problem"));
  publisher_trace("a trace line");
}

TEST_F(PublisherSupport, DeleteFileJoinsDirectoryAndName) {
  // mkdtemp overwrites the X characters in place, hence a writable array.
  char directory[] = "/tmp/pubsupXXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  // With and without a trailing slash; each round creates x anew because the previous one removed
  // it.
  for (std::string dir : {std::string(directory), std::string(directory) + "/"}) {
    std::string path = std::string(directory) + "/x";
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    publisher_deleteFile(dir.c_str(), "x");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << dir;
  }
  rmdir(directory);
}

}  // namespace
