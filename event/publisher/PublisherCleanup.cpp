// Ends the stale copies of the calling program before it takes its trace file and cache.
// A copy is a process running the very executable file of the caller (the same device and
// inode behind /proc/<pid>/exe), of the caller's user, whose parent has gone (parent 1 in
// the node's process list). Each is reached through a process descriptor, so that a process
// id reused meanwhile is never signalled.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "event/publisher/PublisherSupport.h"
#include "platform/base/Processes.h"

namespace {

constexpr std::chrono::milliseconds kGoneWait{2000};

struct Copy {
  pid_t pid;
  int pidfd;
};

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `pid` runs the executable `self` for the user `uid`.
bool isCopy(pid_t pid, const struct stat &self, uid_t uid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat exe {};
  struct stat owner {};
  if (stat((proc + "/exe").c_str(), &exe) != 0 || stat(proc.c_str(), &owner) != 0) return false;
  return sameFile(exe, self) && owner.st_uid == uid;
}

bool listed(const std::vector<Copy> &copies, pid_t pid) {
  for (const Copy &copy : copies)
    if (copy.pid == pid) return true;
  return false;
}

// One pass over the process list: signals each orphaned copy not signalled before. False
// when the list cannot be read or the caller is not in it.
bool signalPass(const struct stat &self, std::vector<Copy> &copies, bool &signalled) {
  signalled = false;
  cu_proc_info_t *procs = nullptr;
  uint32_t count = 0;
  if (cu_get_procs_1(&procs, &count) != 0) return false;
  const pid_t me = getpid();
  bool found = false;
  for (uint32_t k = 0; k < count; ++k) found = found || procs[k].pid == me;
  for (uint32_t k = 0; found && k < count; ++k) {
    const pid_t pid = procs[k].pid;
    if (pid == me || procs[k].ppid != 1 || listed(copies, pid)) continue;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) continue;
    // Checked once the descriptor holds the process, so that it is the one examined.
    if (!isCopy(pid, self, geteuid()) || syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0) {
      close(pidfd);
      continue;
    }
    copies.push_back({pid, pidfd});
    signalled = true;
  }
  cu_free_procs_1(procs, count);
  return found;
}

// Waits, at most kGoneWait, until every signalled copy has ended.
void awaitGone(std::vector<Copy> &copies) {
  const auto deadline = std::chrono::steady_clock::now() + kGoneWait;
  for (Copy &copy : copies) {
    pollfd entry{copy.pidfd, POLLIN, 0};
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != -1 || errno != EINTR) break;
    }
    close(copy.pidfd);
  }
}

}  // namespace

void publisher_cleanup_threads(pid_t **list, int *count) {
  std::vector<Copy> copies;
  struct stat self {};
  if (stat("/proc/self/exe", &self) == 0) {
    bool signalled = true;
    while (signalled && signalPass(self, copies, signalled)) {
    }
    awaitGone(copies);
  }
  if (count != nullptr) *count = static_cast<int>(copies.size());
  if (list == nullptr) return;
  *list = nullptr;
  if (copies.empty()) return;
  *list = static_cast<pid_t *>(std::malloc(copies.size() * sizeof(pid_t)));
  if (*list == nullptr) {
    if (count != nullptr) *count = 0;
    return;
  }
  for (size_t k = 0; k < copies.size(); ++k) (*list)[k] = copies[k].pid;
}
