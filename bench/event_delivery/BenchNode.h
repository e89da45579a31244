#pragma once
// A scratch node root for the client library's benchmarks, with the generated code-set tables
// and the process's code set ISO-8859-1; removed when the program ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/NodePath.h"

class BenchNode {
 public:
  BenchNode() {
    char pattern[] = "/tmp/ed_bench_XXXXXX";
    root_ = mkdtemp(pattern) ? pattern : "/tmp";
    setenv(dorv_base::NODE_ROOT_ENV, root_.c_str(), 1);
    setenv("ORSDIR", ED_BENCH_ORSDIR, 1);
    setenv("ORS_CODESET", "ISO8859-1", 1);
    std::filesystem::current_path(root_);
  }
  ~BenchNode() { std::filesystem::remove_all(root_); }
  std::string at(const std::string &path) const { return root_ + path; }
  void write(const std::string &path, const std::string &text) const {
    std::filesystem::create_directories(std::filesystem::path(at(path)).parent_path());
    std::ofstream(at(path)) << text;
  }

 private:
  std::string root_;
};

inline BenchNode &benchNode() {
  static BenchNode node;
  return node;
}
