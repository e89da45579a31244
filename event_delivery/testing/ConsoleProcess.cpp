/*
 * Runs the test console as a child and reads its results back from files, not from a pipe. start()
 * passes the port kept in port_ and stores the one the child reports, so a later start() comes
 * back on the same port. The readers open their file anew at each call and do not ask whether the
 * child still runs.
 */
#include "event_delivery/testing/ConsoleProcess.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace event_testing {

namespace {

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ConsoleProcess::ConsoleProcess(std::string program, std::string dir, std::vector<std::string> options)
    : program_(std::move(program)), dir_(std::move(dir)), options_(std::move(options)) {}

bool ConsoleProcess::start() {
  std::vector<std::string> argv = {program_,  "--port",    std::to_string(port_), "--output",
                                   outputPath(), "--summary", dir_ + "/console.summary"};
  // The console keeps the last value of a repeated option, so one given here replaces the port or
  // a path above.
  argv.insert(argv.end(), options_.begin(), options_.end());
  process_ = std::make_unique<ChildProcess>(argv);
  std::string line;
  if (!process_->readLine(line) || line.size() < 3 || line.front() != '<' || line.back() != '>') return false;
  port_ = static_cast<unsigned short>(std::stoi(line.substr(1, line.size() - 2)));
  return true;
}

int ConsoleProcess::stop() {
  if (!running()) return -1;
  process_->signal(SIGTERM);
  return process_->wait();
}

void ConsoleProcess::kill() {
  if (!running()) return;
  process_->signal(SIGKILL);
  // Waiting lets the old process go before a restart binds its port.
  process_->wait();
}

std::vector<std::string> ConsoleProcess::lines() const {
  // A read may meet a line the console is still writing: only lines with their end count.
  std::string text = readAll(outputPath());
  // Without a newline find_last_of gives npos, npos + 1 is 0, and the whole text goes.
  text.erase(text.find_last_of('\n') + 1);
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> ConsoleProcess::events() const {
  std::vector<std::string> out;
  for (const std::string &line : lines()) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

bool ConsoleProcess::waitForEvents(size_t count, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The console appends to its output file, so events of earlier runs count too.
  while (lines().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ConsoleProcess::summary() const { return readAll(dir_ + "/console.summary"); }

long ConsoleProcess::counted(const std::string &name) const {
  std::istringstream in(summary());
  // -1 stands for a name not found, which includes a missing file and a JSON summary.
  for (std::string key, value; in >> key >> value;)
    if (key == name) return std::stol(value);
  return -1;
}

}  // namespace event_testing
