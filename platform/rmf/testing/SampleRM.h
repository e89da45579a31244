#pragma once
// The sample resource manager with the helpers of the framework's tests: a registry
// folder per test and requests run to their completion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/rmf/testing/SampleClass.h"

namespace rmf_test {

// A folder of its own for each test's registry files.
class TempFolder {
 public:
  TempFolder() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("rmf_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string &name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a request on the control point and waits for its answers.
inline std::vector<RMAnswer> run(RMRmcp &rmcp, RMRequest r) {
  auto collector = std::make_shared<RMReplyCollector>();
  rmcp.submit(std::move(r), collector);
  EXPECT_TRUE(collector->waitComplete());
  EXPECT_EQ(collector->completions(), 1u);
  return collector->answers();
}

inline zv_resource_handle_t defineOk(RMRmcp &rmcp, const char *name, int32_t size = -1) {
  std::vector<RMAnswer> answers = run(rmcp, defineRequest(name, size));
  EXPECT_EQ(answers.size(), 1u);
  if (answers.size() != 1) return {};
  EXPECT_EQ(answers[0].errorId(), 0) << cu_get_errmsg_1(answers[0].error.get());
  return answers[0].handle;
}

}  // namespace rmf_test
