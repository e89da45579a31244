/*
 * Appends trace lines to a file that is opened on the first write and moved aside when a line
 * would push it past the limit. One mutex guards all the state, and the Locked helpers expect it
 * to be held. A descriptor of -1 means closed, which makes the next write open the path again.
 */
#include "platform/base/internal/TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dorv_base {

TraceFile::TraceFile(std::string path, uint64_t limit) : path_(std::move(path)), limit_(limit) {}

TraceFile::~TraceFile() {
  std::lock_guard<std::mutex> guard(lock_);
  closeLocked();
}

void TraceFile::write(std::string_view line) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0 && !openLocked()) return;
  // An empty file takes a line of any length, since rotating would not make it fit. With a limit
  // of 100 and 90 bytes present, 10 more bytes fit but 11 rotate first.
  if (size_ > 0 && size_ + line.size() > limit_) {
    rotateLocked();
    if (!openLocked()) return;
  }
  const char *p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  size_ += line.size() - left;
}

void TraceFile::setPath(std::string path) {
  std::lock_guard<std::mutex> guard(lock_);
  closeLocked();
  path_ = std::move(path);
  reportedFailure_ = false;
}

void TraceFile::setLimit(uint64_t limit) {
  std::lock_guard<std::mutex> guard(lock_);
  limit_ = limit;
}

std::string TraceFile::path() const {
  std::lock_guard<std::mutex> guard(lock_);
  return path_;
}

uint64_t TraceFile::limit() const {
  std::lock_guard<std::mutex> guard(lock_);
  return limit_;
}

bool TraceFile::openLocked() {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd_ < 0) {
    // Reported once until setPath() clears the flag, though each later write tries the open again.
    if (!reportedFailure_) std::fprintf(stderr, "trace file %s cannot be written: %s\n", path_.c_str(), std::strerror(errno));
    reportedFailure_ = true;
    return false;
  }
  struct stat st {};
  // Bytes already in an existing file count towards the limit.
  size_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

void TraceFile::rotateLocked() {
  closeLocked();
  std::rename(path_.c_str(), (path_ + ".1").c_str());
}

void TraceFile::closeLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace dorv_base
