/*
 * Drives a resource manager process from one request loop, with an init thread beside it.
 * handleSRC() takes requests from the source: control requests go to the virtual operations on the
 * loop's own thread, resource requests go to the control point's submit(). exitLoop() records the
 * status, raises the exiting flag and closes the source, which is how the stop operations end the
 * loop. The control point has to be set before the first requestSource() call if the daemon is to
 * serve the hub, because the source chosen there is kept.
 */
#include "platform/rmf/RMDaemon.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/base/CTraceManager.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/rmf/RMHubRequestSource.h"
#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

class RMDaemon::InitThread : public dorv_base::CRunnable {
 public:
  InitThread(RMDaemon &daemon, void *argument) : CRunnable(0, 1, 0, 0), daemon_(daemon), argument_(argument) {
    // Started in the constructor body, after daemon_ and argument_ are set, because run() reads
    // both from the new thread.
    start();
  }
  ~InitThread() override { join(); }

 protected:
  void run() override { daemon_.mainInitThread(argument_); }

 private:
  RMDaemon &daemon_;
  void *argument_;
};

RMDaemon::RMDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceLevels,
                   const char *traceOnLevels, int)
    : name_(name ? name : ""),
      traceLevels_(traceLevels ? traceLevels : ""),
      traceOnLevels_(traceOnLevels ? traceOnLevels : ""),
      traceFileSize_(size1),
      traceOnFileSize_(size2) {
  // A name made only of dots, such as "..", would lead the path out of its own directory; an empty
  // name fails this test too.
  if (dorv_base::isTraceName(name_) && name_.find_first_not_of('.') != std::string::npos)
    dorv_base::CTraceManager::setFileName(("/var/zv/log/mc/" + name_ + "/trace").c_str());
  applyTrace(traceLevels_, traceFileSize_);
}

// The subclass part is already gone here, so a subclass whose mainInitThread uses its own members
// has to call joinInitThread() before its destructor ends.
RMDaemon::~RMDaemon() { joinInitThread(); }

int RMDaemon::startInitThread(void *argument) {
  // The argument must have been an RMRmcp pointer when it became void *, since this cast adjusts
  // nothing. It is stored before the thread check, so a second call replaces the control point
  // even though it returns -1.
  if (argument) setRmcp(static_cast<RMRmcp *>(argument));
  if (initThread_) return -1;
  initThread_ = std::make_unique<InitThread>(*this, argument);
  return 0;
}

void RMDaemon::joinInitThread() {
  // The flag comes first because reset() destroys the InitThread, whose destructor waits for run()
  // to return; an init thread that loops until isExiting() would otherwise never end.
  exiting_.store(true);
  initThread_.reset();
}

void RMDaemon::mainInitThread(void *) {}

void RMDaemon::setRequestSource(RMRequestSource *source) {
  dorv_base::MutexLock lock(mutex_);
  source_ = source;
}

RMRequestSource &RMDaemon::requestSource() {
  dorv_base::MutexLock lock(mutex_);
  if (source_) return *source_;
  if (!ownSource_) {
    // Both conditions are looked at once: if rmcp_ is still null here, the local source is created
    // and stays in use even after a later setRmcp().
    if (std::getenv(dorv_hub::HUB_SOCKET_ENV) && rmcp_) {
      // Started by dorvd: serve its subsystem controller and resource-manager channel.
      auto hub = std::make_unique<RMHubRequestSource>(dorv_hub::HubClient::connectFromEnvironment());
      hub->start(*rmcp_);
      ownSource_ = std::move(hub);
    } else {
      ownSource_ = std::make_unique<RMLocalRequestSource>();
    }
  }
  return *ownSource_;
}

void RMDaemon::setRmcp(RMRmcp *rmcp) {
  dorv_base::MutexLock lock(mutex_);
  rmcp_ = rmcp;
}

int RMDaemon::handleSRC(int) {
  RMRequestSource &source = requestSource();
  RMIncoming incoming;
  while (!isExiting() && source.next(incoming)) {
    if (incoming.isControl) {
      handleControl(incoming.control);
      continue;
    }
    RMRmcp *rmcp = nullptr;
    {
      dorv_base::MutexLock lock(mutex_);
      // The pointer is copied out so that submit() runs without mutex_ held.
      rmcp = rmcp_;
    }
    if (rmcp) {
      rmcp->submit(std::move(incoming.request), incoming.sink);
    } else {
      // With no control point set, the request gets the not-ready error instead of being dropped.
      RMAnswerRequestError(incoming.request, *incoming.sink, RMCommonError(RM_ERR_RM_NOT_READY));
    }
  }
  // The loop also ends when its source is lost (dorvd ended): the daemon ends then, and
  // nothing of the source reaches the control point once the loop has returned.
  exiting_.store(true);
  source.close();
  // Still 0 when the source was lost without a call of exitLoop().
  return status_.load();
}

void RMDaemon::handleControl(const RMControlRequest &control) {
  // Lets informPrintf() find the reply of this request while the operation runs. It is cleared
  // before done(), so the pointer never outlives the request it points to.
  control_ = &control;
  switch (control.kind) {
    case RMControlKind::StopNormal:
      stopNormal();
      break;
    case RMControlKind::StopForce:
      stopForce();
      break;
    case RMControlKind::StopCancel:
      stopCancel();
      break;
    case RMControlKind::TraceOn:
      traceOn();
      break;
    case RMControlKind::TraceOff:
      traceOff();
      break;
    case RMControlKind::Refresh:
      refresh();
      break;
    case RMControlKind::Status:
      getStatus();
      break;
    case RMControlKind::Other:
      otherRequest(control.code, control.arg1, control.arg2, control.text.data(), static_cast<int>(control.text.size()));
      break;
  }
  control_ = nullptr;
  if (control.done) control.done();
}

void RMDaemon::stopNormal() { exitLoop(0); }
void RMDaemon::stopForce() { exitLoop(0); }
void RMDaemon::stopCancel() {}
void RMDaemon::traceOn() { applyTrace(traceOnLevels_, traceOnFileSize_); }

// applyTrace() ignores an empty text, so without the "*:*=0" entry a daemon with no levels of its
// own would keep those of traceOn().
void RMDaemon::traceOff() {
  // Every level traceOn raised goes back to off before the daemon's own levels apply.
  applyTrace(traceLevels_.empty() ? std::string("*:*=0") : "*:*=0," + traceLevels_, traceFileSize_);
}

void RMDaemon::applyTrace(const std::string &levels, uint32_t fileSize) {
  using dorv_base::CTraceManager;
  if (fileSize >= CTraceManager::MIN_FILE_SIZE) CTraceManager::setFileSize(fileSize);
  if (!levels.empty() && CTraceManager::setLevels(levels.c_str()) == CTraceManager::SETTING_REFUSED)
    std::fprintf(stderr, "%s: trace levels \"%s\" cannot be used\n", name_.c_str(), levels.c_str());
}
void RMDaemon::refresh() {}
void RMDaemon::getStatus() { informPrintf("%s active\n", name_.c_str()); }
int RMDaemon::otherRequest(short, short, short, const void *, int) { return 0; }
void RMDaemon::traceDetail() {}
void RMDaemon::debugControl() {}

void RMDaemon::exitLoop(int status) {
  // Stored before the flag, so that a loop that sees the flag also finds this status.
  status_.store(status);
  exiting_.store(true);
  // handleSRC() closes the source again after the loop, so close() has to accept a second call.
  requestSource().close();
}

void RMDaemon::exitNoRestart(int status) { exitLoop(status); }

void RMDaemon::informPrintf(const char *format, ...) {
  // Outside a control request, or when the request takes no reply, the text is dropped.
  if (!control_ || !control_->reply) return;
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, which must be ended
  // on the failure path too.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // The extra byte holds the terminating null: "abc active\n" measures 11, takes a buffer of 12
  // and is sent as 11 characters.
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  control_->reply(std::string(text.data(), static_cast<size_t>(length)));
}

}  // namespace dorv_rmf2v
