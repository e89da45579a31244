/*
 * Forks a program with a pipe as its input and files as its output, then lets the caller write,
 * signal and wait. The child sends its own process id back through a second pipe, because for an
 * orphan the program runs in a grandchild whose id fork does not return here. That id drives the
 * later calls, and the destructor kills what still runs.
 */
#include "event/plugins/mok/testing/ExtPublisherProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern "C" char **environ;

namespace event_testing {

namespace {

// Numbers the output files, so that several processes started by one test do not overwrite each
// other's.
int gCount = 0;

}  // namespace

// Everything the child needs is made before the fork.
ExtPublisherProcess::ExtPublisherProcess(const std::string &program, const std::vector<std::string> &arguments,
                                         const std::string &dir, Parent parent)
    : out_(dir + "/out." + std::to_string(getpid()) + "." + std::to_string(++gCount)), err_(out_ + ".err") {
  const bool orphaned = parent == Parent::NONE;
  std::vector<std::string> args{program};
  // The program becomes $0 and its arguments "$@". The exit after it keeps the shell alive as the
  // parent and passes the status on; pid_ is then the shell's.
  if (parent == Parent::SHELL) args = {"/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int ends[2];
  // Without close-on-exec the program would inherit the write end of its own input and never see
  // the stream end. The copies made by dup2 do not carry the flag.
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  int report[2];  // the process id, from the child that runs the program
  if (pipe2(report, O_CLOEXEC) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    if (orphaned && fork() != 0) _exit(0);
    const pid_t self = getpid();
    if (::write(report[1], &self, sizeof self) != sizeof self) _exit(127);
    dup2(ends[0], STDIN_FILENO);
    dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  close(ends[0]);
  close(report[1]);
  input_ = ends[1];
  // The write end is closed here first, so a child that dies before reporting gives an end of file
  // and not a hang.
  if (read(report[0], &pid_, sizeof pid_) != sizeof pid_) pid_ = -1;
  close(report[0]);
  if (orphaned) {
    waitpid(child, nullptr, 0);
    orphan_ = true;
  }
}

ExtPublisherProcess::~ExtPublisherProcess() {
  closeInput();
  if (pid_ <= 0) return;
  // Only a direct child can be reaped here; an orphan is checked in /proc before it is killed.
  if (!orphan_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  } else if (alive()) {
    kill(pid_, SIGKILL);
  }
}

bool ExtPublisherProcess::write(const std::string &bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(input_, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

void ExtPublisherProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void ExtPublisherProcess::signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

int ExtPublisherProcess::wait(std::chrono::seconds bound) {
  if (pid_ <= 0 || orphan_) return -1;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The id is free for reuse once reaped, so neither signal nor the destructor may use it
      // again.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ExtPublisherProcess::alive() const { return processRuns(pid_); }

std::string ExtPublisherProcess::output() const { return readWhole(out_); }

std::string ExtPublisherProcess::errors() const { return readWhole(err_); }

bool processRuns(pid_t pid) {
  const std::string text = readWhole("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may hold some itself, so the last one counts: in
  // "12 (a) b) S 1" the state S is two places after it.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string readWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace event_testing
