#pragma once
// A temporary node root for tests that read or write files of the node: made fresh for
// each test, removed afterwards, and installed in the environment meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/NodePath.h"

class NodeRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dorv_base_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv(dorv_base::NODE_ROOT_ENV, root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root_);
  }
  // Reads a whole file of the node, given by its system path.
  std::string readNodeFile(const std::string &path) const {
    std::ifstream in(root_ + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string root_;
};
