#pragma once
// A scratch node root for the fuzz targets, made once per process; inputs are written there as
// the files the library reads.
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/NodePath.h"

inline const std::string &fuzzHome() {
  static const std::string home = [] {
    char pattern[] = "/tmp/ed_fuzz_XXXXXX";
    std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    setenv(dorv_base::NODE_ROOT_ENV, dir.c_str(), 1);
    setenv("ORSDIR", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

// Writes bytes to a file of the scratch root, given by its path below it.
inline void writeFuzzFile(const std::string &path, const char *data, size_t size) {
  std::ofstream(fuzzHome() + path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}
