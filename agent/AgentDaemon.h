#pragma once
// The daemon object of an agent resource manager. Its init thread, given the manager's
// control point, ends the manager for good (exit 255, not restarted) in the cluster "IW",
// where it does not run; otherwise it connects group services, makes the coordination object
// of each class (after the class's preparation, when it has one), waits until every one has
// joined its group (asking again each second until approved or the daemon ends), creates
// the class control points, starts the callback thread and, when dorvd started the
// manager, announces the classes, whose requests come here from then on.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMDaemonGbl.h"

namespace vek_agent {

// A class the manager coordinates with its peers: the class name, its coordination objects
// and the suffix that tells its group apart from the other classes' ("-Test"); `prepare`, when
// given, completes the class's definition before its coordination object opens its tables.
struct CoordinatedClass {
  const char *name;
  const dorv_rmf2v::RMVerUpdObject *objects;
  uint32_t objectCount;
  const char *groupSuffix;
  void (*prepare)() = nullptr;
};

class AgentDaemon : public dorv_rmf2v::RMDaemonGbl {
 public:
  // The daemon's trace settings are those of RMDaemon.
  AgentDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceLevels, const char *traceOnLevels,
              std::vector<CoordinatedClass> classes);
  ~AgentDaemon() override;

  // `argument` is the manager's AgentRmcp.
  void mainInitThread(void *argument) override;
  // Ends the classes' coordination; before the control point is destroyed.
  void releaseCoordination() { coordination_.clear(); }

 private:
  std::vector<CoordinatedClass> classes_;
  std::vector<std::unique_ptr<dorv_rmf2v::RMAgVerUpd>> coordination_;  // one per class, in order
};

}  // namespace vek_agent
