#pragma once
// The trace file of a process: whole lines appended under one lock, so records of
// concurrent threads never interleave. When a line would take the file beyond its size
// limit the file is rotated: it becomes "<name>.1" (replacing an older one) and a new file
// is started.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace dorv_base {

class TraceFile {
 public:
  TraceFile(std::string path, uint64_t limit);
  ~TraceFile();
  TraceFile(const TraceFile &) = delete;
  TraceFile &operator=(const TraceFile &) = delete;

  // Appends one line (ending in '\n'). The file and its directories are made on first use;
  // a file that cannot be written is reported once on standard error and its lines dropped.
  void write(std::string_view line);

  // Switches to another file (the current one is closed) or size limit.
  void setPath(std::string path);
  void setLimit(uint64_t limit);

  std::string path() const;
  uint64_t limit() const;

 private:
  bool openLocked();
  void rotateLocked();
  void closeLocked();

  mutable std::mutex lock_;  // guards every field below
  std::string path_;
  uint64_t limit_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool reportedFailure_ = false;
};

}  // namespace dorv_base
