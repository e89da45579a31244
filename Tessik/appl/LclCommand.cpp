/*
 * Keeps a bounded part of a command's output under a mutex and passes its exit code to the owner's
 * handler for the command's kind.
 */
#include "Tessik/appl/LclCommand.h"

#include <algorithm>

#include "Tessik/appl/ApplicationRcp.h"

namespace vek_tessik {

LclCommand::LclCommand(ApplicationRcp *owner, LclCommandKind kind)
    : CCommand(OUTPUT_SIZE), owner_(owner), kind_(kind) {}

// Joins here, while the mutex and texts that outputCapture uses still exist; they are gone before
// the base destructor runs.
LclCommand::~LclCommand() { join(); }

std::string LclCommand::standardOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stdout_;
}

std::string LclCommand::standardError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stderr_;
}

void LclCommand::clearOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  stdout_.clear();
  stderr_.clear();
}

void LclCommand::outputCapture(Stream stream, const char *data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string &text = stream == STDOUT ? stdout_ : stderr_;
  // The inner min keeps the subtraction from wrapping; with 10 bytes of room left, 25 arriving
  // bytes append 10 and the rest is dropped.
  text.append(data, std::min(length, KEPT_OUTPUT - std::min(text.size(), KEPT_OUTPUT)));
}

void LclCommand::commandComplete(int exitCode) {
  switch (kind_) {
    case CMD_MONITOR: owner_->monitorComplete(this, exitCode); break;
    case CMD_START_STOP: owner_->commandComplete(this, exitCode); break;
    case CMD_HEALTH: owner_->healthComplete(this, exitCode); break;
    case CMD_WAITED: break;
  }
}

}  // namespace vek_tessik
