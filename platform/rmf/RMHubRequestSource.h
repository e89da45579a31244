#pragma once
// The request source of a daemon that dorvd started: the subsystem controller's requests
// arrive through the hub's request loop (a thread of this source) and are handed to the
// daemon's main thread one at a time, which answers them through the hub; resource
// requests of the hub's resource-manager channel go straight to the control point
// (RMHubService).
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/hubclient/DaemonRequestLoop.h"
#include "platform/hubclient/HubClient.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMRequestSource.h"
#include "platform/rmf/RMWqtReporter.h"

namespace dorv_rmf2v {

class RMHubRequestSource : public RMRequestSource, private dorv_hub::DaemonRequestHandler {
 public:
  explicit RMHubRequestSource(std::unique_ptr<dorv_hub::HubClient> hub);
  ~RMHubRequestSource() override;

  // Starts serving: the control point takes the channel's requests from now on.
  void start(RMRmcp &rmcp);
  // Tells dorvd that the daemon serves these classes on its node from now on (requests for
  // them come here; their resources are reported to the WQT server). Throws
  // dorv_hub::HubError when dorvd refuses.
  void announce(const std::vector<RMServedClass> &classes);
  // Classes of which each node holds its own resources.
  void announce(const std::vector<std::string> &classNames);
  // Holds back or sends again the reports of the classes' resources (RMWqtReporter).
  void setReporting(const std::vector<std::string> &classNames, bool on);
  bool next(RMIncoming &incoming) override;
  // Ends reporting and the connection, and waits until the channel's requests stopped
  // reaching the control point, which may go once close returned.
  void close() override;

  dorv_hub::HubClient &hub() { return *hub_; }

 private:
  void stopNormal() override;
  void stopForce() override;
  std::string getStatus() override;
  int otherRequest(int16_t code, int16_t arg1, int16_t arg2, const void *text, int length) override;
  // Runs the request on the main thread and waits until it was handled.
  void handOver(RMControlRequest control);

  std::unique_ptr<dorv_hub::HubClient> hub_;
  RMLocalRequestSource local_;
  dorv_hub::DaemonRequestLoop loop_;
  RMHubClientLink link_;
  std::unique_ptr<RMHubService> service_;
  dorv_base::AnnotatedMutex closeMutex_;     // one close at a time
  dorv_base::AnnotatedMutex reporterMutex_;  // guards reporter_
  std::unique_ptr<RMWqtReporter> reporter_ GUARDED_BY(reporterMutex_);
  std::thread loopThread_;
};

}  // namespace dorv_rmf2v
