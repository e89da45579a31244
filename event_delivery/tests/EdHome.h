#pragma once
// A temporary node root for the event-integration client's tests: made fresh for each test,
// the working directory while it runs (relative transport files land there), the table
// directory of the generated code sets in ORSDIR, and removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/base/NodePath.h"

class EdHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ed_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv(dorv_base::NODE_ROOT_ENV, root_.c_str(), 1);
    setenv("ORSDIR", ED_TEST_ORSDIR, 1);
    setenv("ORS_CODESET", "ISO8859-1", 1);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root_);
  }

  // The file of a system path (or a path relative to the working directory) on this node.
  std::string at(const std::string &path) const { return path[0] == '/' ? root_ + path : root_ + "/" + path; }
  void write(const std::string &path, const std::string &text) const {
    std::filesystem::create_directories(std::filesystem::path(at(path)).parent_path());
    std::ofstream(at(path), std::ios::binary) << text;
  }
  std::string read(const std::string &path) const {
    std::ifstream in(at(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string &path) const { return std::filesystem::exists(at(path)); }

  // Waits, at most `bound`, until the condition holds.
  static bool waitFor(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::string root_;
  std::filesystem::path previous_;
};
