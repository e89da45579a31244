#pragma once
// Counts the lines a program appended to a file since the last call, reading only what is new.
#include <cstddef>
#include <fstream>
#include <string>

class LineCounter {
 public:
  explicit LineCounter(std::string path) : path_(std::move(path)) {}
  size_t count() {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) lines_ += buffer[i] == '\n';
      offset_ += static_cast<size_t>(in.gcount());
    }
    return lines_;
  }

 private:
  std::string path_;
  size_t offset_ = 0, lines_ = 0;
};
