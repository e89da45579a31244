/*
 * Starts child processes from a launch plan with fork and execve, and draws random hex strings
 * from the system. A failure up to the fork is thrown to the caller. A failure in the child can
 * only be written to its descriptor 2 and turned into exit status 127, which the parent learns
 * when it collects the child.
 */
#include "platform/dorvd/internal/ProcessLauncher.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>

extern char **environ;

namespace dorv_hub {

pid_t launch(const LaunchPlan &plan) {
  if (plan.argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is built before fork.
  std::set<std::string> replaced;
  // Plan entries win over inherited ones: with PATH=/x in the plan, the PATH of this process is
  // left out below.
  for (const std::string &e : plan.environment) replaced.insert(e.substr(0, e.find('=')));
  std::vector<std::string> env = plan.environment;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    if (!replaced.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  std::vector<char *> envp, argv;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = plan.argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid > 0) {
    ::setpgid(pid, pid);  // also done in the child; whichever runs first wins the race
    return pid;
  }
  ::setpgid(0, 0);
  // The signal mask and ignored signals survive execve, so the program would otherwise inherit
  // both from this process.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
  // The dup2 copies do not carry O_CLOEXEC, so 0, 1 and 2 stay open across execve while the
  // originals close.
  int out = ::open(plan.outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  if (plan.networkNamespace >= 0 && ::setns(plan.networkNamespace, CLONE_NEWNET) != 0) {
    dprintf(2, "cannot enter the node's network: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  // The output file is already open here, so a relative outputPath is taken from the old
  // directory, but a relative argv[0] from the new one.
  if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0) {
    dprintf(2, "cannot enter %s: %s\n", plan.workingDirectory.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  ::execve(argv[0], argv.data(), envp.data());
  dprintf(2, "cannot execute %s: %s\n", argv[0], std::strerror(errno));
  ::_exit(127);
}

std::string randomHex(size_t bytes) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string raw(bytes, '\0');
  if (!random.read(raw.data(), static_cast<std::streamsize>(bytes)))
    throw std::runtime_error("cannot read /dev/urandom");
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, high half first: 0xa7 becomes "a7", so the result is twice as long
  // as bytes.
  for (unsigned char c : raw) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

}  // namespace dorv_hub
