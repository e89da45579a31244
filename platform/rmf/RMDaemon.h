#pragma once
// The daemon object of a resource manager process: its init thread, and the request loop
// that the main thread runs until the daemon stops. The loop takes the subsystem
// controller's requests (calling the virtual operations below) and hands resource
// requests to the control point, which runs them on its command threads.
//
// handleSRC returns the exit status: 0 after a normal or forced stop, the status given
// to exitNoRestart (255: the platform does not restart the daemon), or the status of
// exitLoop. The loop also ends when its source is lost; the daemon is exiting then, and
// the source is closed before handleSRC returns, so the control point may be destroyed.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/CRunnable.h"
#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMRequestSource.h"

namespace dorv_rmf2v {

class RMRmcp;

class RMDaemon {
 public:
  // The process traces into "/var/zv/log/mc/<name>/trace" under the node root, at the
  // levels of `traceLevels` (see platform/base/TraceSettings.h), rotating the file at
  // `size1` bytes. traceOn adds the levels of `traceOnLevels` and rotates at `size2`;
  // traceOff returns to `traceLevels` alone and `size1`. A size below the trace manager's
  // least, an empty levels text or a name that is no plain file name leaves that
  // setting as it was. The flag is accepted for the callers' sake.
  RMDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceLevels, const char *traceOnLevels,
           int flag = 1);
  RMDaemon(const RMDaemon &) = delete;
  RMDaemon &operator=(const RMDaemon &) = delete;
  virtual ~RMDaemon();

  // Virtual operations in slot order.
  virtual int handleSRC(int flags);                                                    // 1
  virtual void stopNormal();                                                           // 2
  virtual void stopForce();                                                            // 3
  virtual void stopCancel();                                                           // 4
  virtual void traceOn();                                                              // 5
  virtual void traceOff();                                                             // 6
  virtual void refresh();                                                              // 7
  // Answers the status request through the reply texts; the default replies "active".
  virtual void getStatus();                                                            // 8
  virtual int otherRequest(short code, short arg1, short arg2, const void *text, int length);  // 9
  virtual void traceDetail();                                                          // 10
  virtual void debugControl();                                                         // 11
  virtual void mainInitThread(void *argument);                                         // 12

  // Starts the init thread, which runs mainInitThread(argument); the argument is the
  // control point, which receives the loop's resource requests.
  int startInitThread(void *argument);
  // Waits for the init thread to end. The daemon is exiting from then on, so an init
  // thread that waits for its start (while !isExiting()) ends too.
  void joinInitThread();

  // Ends the loop with the status: exitNoRestart with 255 tells the platform not to
  // restart the daemon.
  void exitLoop(int status);
  void exitNoRestart(int status);
  bool isExiting() const { return exiting_.load(); }

  // The source of the loop. Without one the daemon serves dorvd when dorvd started it
  // (its control point given to startInitThread or setRmcp first), else a local source
  // of its own.
  void setRequestSource(RMRequestSource *source);
  RMRequestSource &requestSource();
  void setRmcp(RMRmcp *rmcp);

  // A reply text of the subsystem-controller request being handled (printf form).
  void informPrintf(const char *format, ...) __attribute__((format(printf, 2, 3)));

  const std::string &getName() const { return name_; }
  const std::string &getTraceLevels() const { return traceLevels_; }

 private:
  class InitThread;
  void handleControl(const RMControlRequest &control);
  // Puts levels and file size in force; a levels text that cannot be read is reported
  // on standard error.
  void applyTrace(const std::string &levels, uint32_t fileSize);

  std::string name_;
  std::string traceLevels_;
  std::string traceOnLevels_;
  uint32_t traceFileSize_;
  uint32_t traceOnFileSize_;
  std::atomic<bool> exiting_{false};
  std::atomic<int> status_{0};
  dorv_base::AnnotatedMutex mutex_;  // guards source_, rmcp_
  RMRequestSource *source_ GUARDED_BY(mutex_) = nullptr;
  std::unique_ptr<RMRequestSource> ownSource_;
  RMRmcp *rmcp_ GUARDED_BY(mutex_) = nullptr;
  std::unique_ptr<InitThread> initThread_;
  const RMControlRequest *control_ = nullptr;  // main thread only
};

}  // namespace dorv_rmf2v
