/*
 * Wraps the POSIX file calls with plain C signatures. Functions that take a path first map it
 * through resolved, and a null path fails there without a system call. The transfer functions loop
 * until the whole length is moved, going on after a signal interrupts them. Results follow two
 * conventions: locking, renaming, removing and the existence test give 1 for success and 0 for
 * failure, while the others report failure as -1.
 */
#include "event_delivery/cache/SysFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/NodePath.h"

namespace {

// Null becomes an empty string, which callers treat as failure.
std::string resolved(const char *path) { return path ? dorv_base::node_path(path) : std::string(); }

}  // namespace

extern "C" {

int sys_open_file(const char *path, int flags) {
  std::string at = resolved(path);
  if (at.empty()) return -1;
  return open(at.c_str(), flags | O_CLOEXEC, 0600);
}

int sys_close_file(int fd) { return fd >= 0 ? close(fd) : -1; }

// LOCK_NB makes a held lock fail at once instead of blocking the caller.
int sys_lock_file(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

int sys_unlock_file(int fd) { return flock(fd, LOCK_UN) == 0; }

long sys_get_file_size(const char *path) {
  struct stat st;
  std::string at = resolved(path);
  return !at.empty() && stat(at.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long sys_get_file_size2(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int sys_file_exists(const char *path) {
  // Existence is tested by opening, so an unreadable file counts as absent. O_NONBLOCK keeps a
  // FIFO without a writer from blocking the open.
  int fd = sys_open_file(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  int exists = fstat(fd, &st) == 0;
  close(fd);
  return exists;
}

long sys_lseek(int fd, long offset, int whence) { return static_cast<long>(lseek(fd, offset, whence)); }

long sys_tell(int fd) { return static_cast<long>(lseek(fd, 0, SEEK_CUR)); }

long sys_read(int fd, void *buffer, long length) {
  long done = 0;
  while (done < length) {
    ssize_t n = read(fd, static_cast<char *>(buffer) + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file gives a short count: asking for 100 bytes of a 60-byte file returns 60.
    if (n == 0) break;
    done += n;
  }
  return done;
}

long sys_write(int fd, const void *buffer, long length) {
  long done = 0;
  while (done < length) {
    ssize_t n = write(fd, static_cast<const char *>(buffer) + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) return -1;
    done += n;
  }
  return done;
}

long sys_read_at(int fd, void *buffer, long length, long offset) {
  long done = 0;
  while (done < length) {
    ssize_t n = pread(fd, static_cast<char *>(buffer) + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

long sys_write_at(int fd, const void *buffer, long length, long offset) {
  long done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, static_cast<const char *>(buffer) + done, length - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    done += n;
  }
  return done;
}

int sys_rename(const char *from, const char *to) {
  std::string a = resolved(from), b = resolved(to);
  return !a.empty() && !b.empty() && rename(a.c_str(), b.c_str()) == 0;
}

int sys_remove(const char *path) {
  std::string at = resolved(path);
  return !at.empty() && unlink(at.c_str()) == 0;
}

int sys_truncate(int fd, long length) {
  long size = sys_get_file_size2(fd);
  // ftruncate would extend a file when given a larger length; this function only shrinks.
  if (size < 0 || length > size) return -1;
  return ftruncate(fd, length);
}

int sys_mkdir_r(const char *path) {
  std::string at = resolved(path);
  if (at.empty()) return -1;
  // The search starts at 1 to pass over a leading slash: "/a/b" creates "/a", then "/a/b".
  for (size_t slash = at.find('/', 1);; slash = at.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? at : at.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0744) != 0 && errno != EEXIST) return -1;
    if (slash == std::string::npos) break;
  }
  // EEXIST also arises when a plain file has the name, so the final type is checked.
  struct stat st;
  return stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

const char *sys_basename(const char *path) {
  if (!path) return nullptr;
  // The result points into the argument; "dir/" gives an empty string.
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // extern "C"
