/*
 * Builds the process list from /proc, limited to the processes of one node when a node root is
 * set. cu_get_procs_1 gathers id, parent and command line for each numeric directory, corrects
 * parents once the list is complete, and copies the result into a C array that cu_free_procs_1
 * releases. Processes can end while the scan runs, so a failed read drops the entry or leaves its
 * command line empty instead of failing the call.
 */
#include "platform/base/Processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/NodePath.h"

namespace {

struct Process {
  pid_t pid;
  pid_t ppid;
  std::string cmdline;
};

std::optional<std::string> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent id from /proc/<pid>/stat; the command name in parentheses may hold blanks and
// parentheses, so the fields are read after its last ')'.
std::optional<pid_t> read_parent(pid_t pid) {
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  size_t close = stat->rfind(')');
  // At least a blank, the state and another blank have to follow. For "12 (a) b) S 7" the last ')'
  // leads to state S and parent 7.
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  char state = 0;
  long parent = 0;
  if (std::sscanf(stat->c_str() + close + 1, " %c %ld", &state, &parent) != 2) return std::nullopt;
  return static_cast<pid_t>(parent);
}

std::string read_cmdline(pid_t pid) {
  std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  for (char &c : cmdline) {
    if (c == '\0') c = ' ';
  }
  return cmdline;
}

// The node root a process was started with, normalised as node_root() gives it; nullopt
// when its environment cannot be read or carries no node root.
std::optional<std::string> process_node_root(pid_t pid) {
  auto environment = read_file("/proc/" + std::to_string(pid) + "/environ");
  if (!environment) return std::nullopt;
  const std::string key = std::string(dorv_base::NODE_ROOT_ENV) + "=";
  for (size_t at = 0; at < environment->size();) {
    size_t end = environment->find('\0', at);
    if (end == std::string::npos) end = environment->size();
    // The comparison starts at the beginning of an entry, so a longer name that merely ends in the
    // key does not match.
    if (environment->compare(at, key.size(), key) == 0) {
      std::string root = environment->substr(at + key.size(), end - at - key.size());
      while (!root.empty() && root.back() == '/') root.pop_back();
      return root;
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

extern "C" {

int cu_get_procs_1(cu_proc_info_t **procs, uint32_t *count) {
  if (!procs || !count) return EINVAL;
  *procs = nullptr;
  *count = 0;
  DIR *dir = opendir("/proc");
  if (!dir) return errno;
  const std::string root = dorv_base::node_root();
  const bool in_node = !root.empty();
  const pid_t self = getpid();
  std::vector<Process> list;
  while (dirent *e = readdir(dir)) {
    char *end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    // The calling process is exempt because node_root() reads its current environment, while /proc
    // shows the initial one. An unreadable environment gives nullopt, which never equals root.
    if (in_node && pid != self && process_node_root(static_cast<pid_t>(pid)) != root) continue;
    auto parent = read_parent(static_cast<pid_t>(pid));
    if (!parent) continue;
    list.push_back({static_cast<pid_t>(pid), *parent, read_cmdline(static_cast<pid_t>(pid))});
  }
  closedir(dir);
  if (in_node) {
    std::unordered_map<pid_t, bool> member;
    for (const Process &p : list) member[p.pid] = true;
    // Needs the complete list, as a child can be read before its parent. With only 40 (parent 7)
    // and 41 (parent 40) listed, 40 gets parent 1 and 41 keeps 40.
    for (Process &p : list) {
      if (!member.count(p.ppid)) p.ppid = 1;
    }
  }
  // calloc of zero entries may return null, which would pass for ENOMEM.
  auto *out = static_cast<cu_proc_info_t *>(std::calloc(list.empty() ? 1 : list.size(), sizeof(cu_proc_info_t)));
  if (!out) return ENOMEM;
  for (size_t k = 0; k < list.size(); ++k) {
    out[k].pid = list[k].pid;
    out[k].ppid = list[k].ppid;
    out[k].cmdline = strdup(list[k].cmdline.c_str());
    if (!out[k].cmdline) {
      // Only the first k entries hold strings; the caller's outputs are still null and 0.
      cu_free_procs_1(out, static_cast<uint32_t>(k));
      return ENOMEM;
    }
  }
  *procs = out;
  *count = static_cast<uint32_t>(list.size());
  return 0;
}

void cu_free_procs_1(cu_proc_info_t *procs, uint32_t count) {
  if (!procs) return;
  for (uint32_t k = 0; k < count; ++k) std::free(procs[k].cmdline);
  std::free(procs);
}

}  // extern "C"
