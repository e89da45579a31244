/*
 * Joins two streams of work for a daemon: controller requests, which the loop thread queues in
 * local_ for the main thread to fetch with next(), and resource requests, which RMHubService takes
 * straight to the control point. start() sets up the reporter, the service and the loop thread;
 * close() takes them down in an order that lets the control points go afterwards. The loop thread
 * blocks in handOver() until the main thread has handled its request, so the main thread has to
 * keep calling next().
 */
#include "platform/rmf/RMHubRequestSource.h"

#include <condition_variable>
#include <mutex>

#include "platform/hubclient/HubError.h"

namespace dorv_rmf2v {

RMHubRequestSource::RMHubRequestSource(std::unique_ptr<dorv_hub::HubClient> hub)
    : hub_(std::move(hub)), loop_(*hub_), link_(*hub_) {}

RMHubRequestSource::~RMHubRequestSource() {
  // close() ends the connection first; the loop thread uses loop_ and local_, so it is joined
  // before the members go.
  close();
  if (loopThread_.joinable()) loopThread_.join();
  service_.reset();
}

void RMHubRequestSource::start(RMRmcp &rmcp) {
  {
    dorv_base::MutexLock lock(reporterMutex_);
    reporter_ = std::make_unique<RMWqtReporter>(rmcp, [this](uint32_t type, std::string body) {
      try {
        hub_->notify(dorv_hub::CHANNEL_WQT, type, std::move(body));
      } catch (const dorv_hub::HubError &) {
        // dorvd is gone: nobody is left to watch the resources.
      }
    });
  }
  service_ = std::make_unique<RMHubService>(link_, rmcp);
  service_->start();
  loopThread_ = std::thread([this] {
    try {
      loop_.run(*this);
    } catch (const dorv_hub::HubError &) {
      // The controller refused the loop: the daemon is not one dorvd started.
    }
    // Reached whether the loop returned or was refused, so the main thread's source is closed in
    // both cases.
    local_.close();
  });
}

void RMHubRequestSource::announce(const std::vector<std::string> &classNames) {
  std::vector<RMServedClass> classes;
  for (const std::string &name : classNames) classes.push_back({name, false});
  announce(classes);
}

void RMHubRequestSource::announce(const std::vector<RMServedClass> &classes) {
  // The hub is asked first: if it refuses, the exception leaves before the reporter hears of the
  // classes.
  RMAnnounceClasses(*hub_, classes);
  std::vector<std::string> classNames;
  for (const RMServedClass &served : classes) classNames.push_back(served.name);
  dorv_base::MutexLock lock(reporterMutex_);
  if (reporter_) reporter_->served(classNames);
}

void RMHubRequestSource::setReporting(const std::vector<std::string> &classNames, bool on) {
  dorv_base::MutexLock lock(reporterMutex_);
  if (reporter_) reporter_->setReporting(classNames, on);
}

bool RMHubRequestSource::next(RMIncoming &incoming) { return local_.next(incoming); }

void RMHubRequestSource::close() {
  // Concurrent callers wait here until the first close has finished, so each may rely on its
  // result. A later call finds no reporter and an already joined service.
  dorv_base::MutexLock closing(closeMutex_);
  // Reporting ends before the daemon lets its control points go.
  std::unique_ptr<RMWqtReporter> reporter;
  {
    dorv_base::MutexLock lock(reporterMutex_);
    // Moved out under the lock but destroyed after it is released, so the reporter's teardown does
    // not hold up announce() or setReporting().
    reporter = std::move(reporter_);
  }
  reporter.reset();
  local_.close();
  hub_->close();
  // The service's reader ends only when the link does, so the hub must be closed before this join.
  if (service_) service_->join();
}

void RMHubRequestSource::handOver(RMControlRequest control) {
  std::mutex mutex;
  std::condition_variable handled;
  bool done = false;
  // The callback refers to locals of this call, which stay alive because the call waits for done.
  // It notifies while holding the mutex, so the waiter cannot return and destroy the condition
  // variable during notify_all.
  control.done = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    handled.notify_all();
  };
  local_.pushControl(std::move(control));
  std::unique_lock<std::mutex> lock(mutex);
  handled.wait(lock, [&] { return done; });
}

void RMHubRequestSource::stopNormal() {
  RMControlRequest control;
  control.kind = RMControlKind::StopNormal;
  handOver(std::move(control));
}

void RMHubRequestSource::stopForce() {
  RMControlRequest control;
  control.kind = RMControlKind::StopForce;
  handOver(std::move(control));
}

std::string RMHubRequestSource::getStatus() {
  std::string status;
  RMControlRequest control;
  control.kind = RMControlKind::Status;
  control.reply = [&status](const std::string &text) { status += text; };
  handOver(std::move(control));
  return status;
}

int RMHubRequestSource::otherRequest(int16_t code, int16_t arg1, int16_t arg2, const void *text, int length) {
  RMControlRequest control;
  control.kind = RMControlKind::Other;
  control.code = code;
  control.arg1 = arg1;
  control.arg2 = arg2;
  // A negative length is taken as 0 and gives an empty text.
  control.text.assign(static_cast<const char *>(text), length > 0 ? static_cast<size_t>(length) : 0);
  control.reply = [this](const std::string &reply) { loop_.inform(reply); };
  handOver(std::move(control));
  return 0;
}

}  // namespace dorv_rmf2v
