#pragma once
// What the peer protocol needs of the daemon beyond the cluster role it decides: the stops
// and system-log messages, the steps of the start-up and of the engine it starts, the
// worker's work and timers, the control class's writes, applying replicated requests, and
// the central object's values it sets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/peer/ProviderHost.h"

class TimeBlock;
class WorkBlock;

class PeerHost : public ProviderHost {
 public:
  // Ends the process with the status (EXIT_RETRIES_EXHAUSTED: join or subscription retries).
  virtual void exitProcess(int status) = 0;
  // System-log message by number with its insert text.
  virtual void sysLogText(int messageNumber, const std::string &insert) = 0;
  // System-log message by number whose details are numbers (node numbers, counts).
  virtual void sysLogNumbers(int messageNumber, const std::vector<int> &values) = 0;
  virtual void postStatus() = 0;
  // Start-up steps: class control points, configuration verification, command threads.
  virtual void initRccp() = 0;
  virtual void verifyConfig() = 0;
  virtual void createCmdThread() = 0;
  // This node became the master, or is no longer (called after the role changed).
  virtual void masterChanged() {}
  // The master's engine: threads on the first start, then START_KARV (and STOP_KARV when
  // automation is off).
  virtual void startEngine(bool first) = 0;
  // Engine work for the central object (REPORT_STATE, SET_QUORUM).
  virtual void queueEngineWork(int reason) = 0;
  virtual void updAutomation(bool on) = 0;
  // Writes the active version to the control class.
  virtual void replicateAVN() = 0;
  // Managed resources learn the attributes of a new active version.
  virtual void refreshManagedResources() = 0;
  // Rebuilds the model after a replaced configuration.
  virtual void createNewConfig() = 0;
  // Applies an approved request body from the master (checked) to its object.
  virtual void applyRequest(const char *body, size_t length) = 0;
  // A request message ended without being applied (not approved, or refused here).
  virtual void requestNotApplied(const char *body, size_t length) = 0;
  // The cluster runs at the code level whose request bodies carry user id and comments.
  virtual bool requestUserFields() = 0;
  // Reads the platform's active version into gDORVActiveVersion.
  virtual void refreshDORVActiveVersion() = 0;
  // The central object's values the protocol sets: the active version, the migration and
  // new-configuration marks, and the end of the configuration's verification.
  virtual void setTOLVAActiveVersion(uint32_t version) = 0;
  virtual void setInMigration(bool on) = 0;
  virtual void setNewCfgInit(bool on) = 0;
  virtual void endVerification() = 0;
  // Whether the engine was started on this node; engineRestarts marks it to start again
  // (not started, automation off).
  virtual bool engineStarted() = 0;
  virtual void engineRestarts() = 0;
  // The daemon has a WQT session.
  virtual bool inSession() = 0;
  // Nodes whose daemon is in the host membership.
  virtual int32_t subscriberCount() = 0;

  // The worker.
  virtual void scheduleWork(WorkBlock *work) = 0;
  virtual void startTimer(TimeBlock *timer) = 0;
  virtual bool testTimer(TimeBlock *timer, bool lock) = 0;
  virtual void unLockTimer(TimeBlock *timer) = 0;
  virtual void cancelTimer(TimeBlock *timer) = 0;

 protected:
  ~PeerHost() = default;
};
