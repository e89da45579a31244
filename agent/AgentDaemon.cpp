/*
 * Brings the manager's classes into service on the init thread, in an order where each step rests
 * on the one before. Coordination objects go into coordination_ in the order of classes_, and
 * control points are created only once every start has stopped returning a negative value.
 */
#include "agent/AgentDaemon.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "agent/AgentRmcp.h"
#include "platform/rmf/RMHubRequestSource.h"

namespace vek_agent {
namespace {

// The cluster in which the resource manager does not run (and is not restarted).
constexpr const char *NO_RUN_CLUSTER = "IW";

}  // namespace

AgentDaemon::AgentDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceLevels,
                         const char *traceOnLevels, std::vector<CoordinatedClass> classes)
    : RMDaemonGbl(name, size1, size2, traceLevels, traceOnLevels, 1), classes_(std::move(classes)) {}

AgentDaemon::~AgentDaemon() = default;

void AgentDaemon::mainInitThread(void *argument) {
  auto *rmcp = static_cast<AgentRmcp *>(argument);
  const std::string cluster = rmcp->getClusterName();
  if (cluster == NO_RUN_CLUSTER) {
    exitNoRestart(255);
    return;
  }
  rmcp->connectSubsystems(this, 1);
  for (const CoordinatedClass &coordinated : classes_) {
    if (coordinated.prepare) coordinated.prepare();
    coordination_.push_back(std::make_unique<dorv_rmf2v::RMAgVerUpd>(
        coordinated.objects, coordinated.objectCount, 1, rmcp, cluster.c_str(), rmcp->getController(),
        coordinated.name, rmcp->getNumNodes(), coordinated.groupSuffix));
  }
  auto anyWaiting = [&] {
    bool waiting = false;
    // start stands left of the ||, so each pass asks every object even after one has reported
    // waiting; swapped, the first waiting class would hold back those after it.
    for (auto &verUpd : coordination_) waiting = verUpd->start(-1) < 0 || waiting;
    return waiting;
  };
  while (!isExiting() && anyWaiting()) std::this_thread::sleep_for(std::chrono::seconds(1));
  // The loop also ends on exit, with groups possibly not joined, so nothing further may be created
  // then.
  if (isExiting()) return;
  for (const CoordinatedClass &coordinated : classes_) rmcp->getRccp(coordinated.name);
  rmcp->startCallbackThread();
  // With another kind of request source the cast gives null and nothing is announced.
  if (auto *hubSource = dynamic_cast<dorv_rmf2v::RMHubRequestSource *>(&requestSource())) {
    std::vector<std::string> names;
    for (const CoordinatedClass &coordinated : classes_) names.emplace_back(coordinated.name);
    hubSource->announce(names);
  }
}

}  // namespace vek_agent
