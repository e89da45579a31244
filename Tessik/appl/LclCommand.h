#pragma once
// One command of an application resource: the platform's command runner with the first
// 1023 bytes of standard output and of standard error kept, and its completion handed to
// the resource control point by kind.
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/rmf/CCommand.h"

namespace vek_tessik {

class ApplicationRcp;

enum LclCommandKind : int {
  CMD_WAITED = 0,  // waited for by its caller (synchronous monitor or start): reports nothing
  CMD_MONITOR = 1,
  CMD_START_STOP = 2,
  CMD_HEALTH = 3,
};

class LclCommand : public dorv_rmf2v::CCommand {
 public:
  // Bytes read at a time, and kept of each output.
  static constexpr size_t OUTPUT_SIZE = 4096;
  static constexpr size_t KEPT_OUTPUT = 1023;

  LclCommand(ApplicationRcp *owner, LclCommandKind kind);
  ~LclCommand() override;

  LclCommandKind kind() const { return kind_; }
  // What the last run wrote so far (each at most KEPT_OUTPUT bytes).
  std::string standardOutput();
  std::string standardError();
  // Forgets the output of the previous run; before each run.
  void clearOutput();

 protected:
  void outputCapture(Stream stream, const char *data, size_t length) override;
  void commandComplete(int exitCode) override;

 private:
  ApplicationRcp *owner_;
  const LclCommandKind kind_;
  std::mutex mutex_;  // guards the outputs
  std::string stdout_;
  std::string stderr_;
};

}  // namespace vek_tessik
