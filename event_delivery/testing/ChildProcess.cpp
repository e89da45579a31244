/*
 * Starts a program as a child process and lets a test read its standard output line by line,
 * signal it and wait for its end. The constructor forks with a pipe whose read end stays here;
 * readLine gathers its bytes in pending_, and waitForLine builds on that. A positive pid_ means a
 * child not yet reaped, and the destructor kills and reaps such a child.
 */
#include "event_delivery/testing/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" char **environ;

namespace event_testing {

namespace {

// This process's environment with the entries given replacing those of the same name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string> &entries) {
  std::vector<std::string> merged;
  auto nameOf = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
  for (char **at = environ; *at; ++at) {
    std::string entry = *at;
    bool replaced = false;
    // Compares the parts before the first '=', so a given "A=2" drops an inherited "A=1" but keeps
    // "AB=1".
    for (const std::string &given : entries) replaced |= nameOf(given) == nameOf(entry);
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), entries.begin(), entries.end());
  return merged;
}

// The pointers lead into the strings, so texts must outlive the result and stay unchanged. execve
// needs the closing null.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  for (std::string &text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// Everything the child needs is made before the fork: other threads of a test may hold the
// allocator's lock at that moment.
ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::vector<std::string> &environment) {
  std::vector<std::string> args = argv, variables = mergedEnvironment(environment);
  std::vector<char *> argp = pointers(args), envp = pointers(variables);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  // A failed fork leaves -1 here, which the pid_ > 0 tests elsewhere treat as no child.
  pid_ = fork();
  if (pid_ == 0) {
    // The copy made by dup2 does not carry the close-on-exec flag, so standard output survives
    // execve while both original pipe ends close.
    dup2(pipeEnds[1], STDOUT_FILENO);
    execve(argp[0], argp.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While this process held the write end, reading would never see the end of the output.
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child so that no zombie remains.
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

// Gives the line without its newline and keeps the rest: after reading "a\nb", the line is "a" and
// "b" stays pending. A buffered line is returned even when the bound is zero. A last piece without
// a newline is never returned.
bool ChildProcess::readLine(std::string &line, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (output_ < 0 || left.count() <= 0) return false;
    struct pollfd entry {output_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the remaining time decides.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// One deadline covers all the lines read. Lines that do not match are consumed and cannot be read
// again.
bool ChildProcess::waitForLine(const std::string &text, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string line;
  while (readLine(line, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
    if (line == text) return true;
  return false;
}

void ChildProcess::signal(int number) {
  // The test matters: kill with -1 would signal every process this user may reach.
  if (pid_ > 0) kill(pid_, number);
}

// Gives -1 when the bound passes, with the child still running, and also when there is no child
// left to wait for.
int ChildProcess::wait(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      // The system may reuse a reaped process number, so it is forgotten here, before signal or
      // the destructor could hit a stranger.
      pid_ = -1;
      // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace event_testing
