#pragma once
// The resource control point of an application. On the resource's node it starts and
// stops the application with its commands (guarded by their time-outs), derives OpState
// from the exit code of the monitor command run every period, and while the application
// is online derives HealthState from the health command. Every command runs as the
// configured user with the resource's environment; periods and time-outs are named
// operations on the framework's scheduler. A floating resource takes the HealthState of
// its constituents through the platform session.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Tessik/appl/CommandEnvironment.h"
#include "Tessik/appl/LclCommand.h"
#include "agent/AggregateWatch.h"
#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMScheduler.h"
#include "platform/wqt/WqtDefs.h"

class RMACSessionV1;

namespace vek_tessik {

class ApplicationRccp;

// What a resource control point is created from; absent values take the defaults.
struct ApplicationSettings {
  std::string monitorCommand;
  std::string userName;
  std::string healthCommand;  // empty: none
  uint32_t monitorPeriod = 5;
  uint32_t monitorTimeout = 5;
  uint32_t healthPeriod = 10;
  uint32_t healthTimeout = 5;
  uint32_t protectionMode = 0;
  std::optional<std::string> instanceName;
  std::optional<std::string> instanceLocation;
};

// The OpState of a monitor command's exit code: 0 to 6 and 8 are the state itself,
// anything else (7 included) is undetermined (0).
uint32_t opStateOfExitCode(int exitCode);

class ApplicationRcp : public dorv_rmf2v::RMAgRcp {
 public:
  ApplicationRcp(const zv_resource_handle_t *handle, ApplicationRccp *rccp, uint64_t nodeId,
                 const zv_resource_handle_t *aggregate, uint32_t type, uint32_t variety,
                 const ApplicationSettings &settings);
  ~ApplicationRcp() override;

  void deleteRcp() override;
  void validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) override;
  void invokeAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                    const zv_structured_data_t *input) override;
  void startMonitoring(int32_t id) override;
  void stopMonitoring(int32_t id) override;
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  // On the application's node, before the change replicates: the user and commands it
  // makes this node run.
  void validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count) override;
  void chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) override;
  void doOnline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doOffline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doReset(const zv_resource_handle_t *handles, uint32_t count) override;

  ApplicationRccp *getRccp() const;
  // Kills a running start or stop command and waits until it has ended; before the class
  // control point goes.
  void endCommands();

  // An immediate monitor (health) run in place of the pending one, on the resource's node
  // while the attribute is monitored.
  void refreshOpState();
  void refreshHealthState();
  uint32_t getHealthState();
  void setHealthState(uint32_t value);
  void setHealthMessage(const std::optional<std::string> &text);
  std::string getHealthMessage();
  // Runs the monitor command once and waits: the state of its exit code.
  uint32_t runMonitorWait();
  // OpState from monitoring, or from one synchronous monitor run when not monitored.
  uint32_t currentOpState();

  std::string getUserName();
  uint32_t getMonitorPeriod();
  uint32_t getMonitorTimeout();
  std::string getMonitorCommand();
  std::string getHealthCommand();
  std::map<std::string, std::string> environment();

  // Completions of the commands, on their threads.
  void monitorComplete(LclCommand *command, int exitCode);
  void commandComplete(LclCommand *command, int exitCode);
  void healthComplete(LclCommand *command, int exitCode);

 private:
  using PendingId = dorv_rmf2v::RMScheduler::OperationId ApplicationRcp::*;
  void schedule(PendingId pending, const char *name, dorv_rmf2v::RMScheduler::Operation operation,
                uint32_t seconds, uint32_t milliseconds = 0);
  // Cancels the pending operation; one that runs is waited for.
  void cancel(PendingId pending);
  // Takes the pending id out (under the lock) and removes the operation without waiting.
  void drop(PendingId pending);
  void report(int32_t id);
  std::string resourceName();
  // The user and the executable of the command (status only) pass.
  bool commandRunnable(const std::string &command);
  void startOpStateMonitoring();
  void startHealthMonitoring();
  void stopHealthMonitoring();
  // Runs the monitor (health) command now; under the lock.
  void launchMonitor();
  void launchHealth();
  void runCommand(bool start, const zv_resource_handle_t *handles, uint32_t count);
  void killStartStop(bool writeLog);
  // The user and commands a change makes this node run: all four with a new user, else
  // the changed ones (an empty HealthCommand is not tested).
  void checkChangedCommands(const rm_attribute_value_t *values, uint32_t count);
  void registerHealthWatch();
  void unregisterHealthWatch();

  static void monitorDue(void *self);
  static void monitorTimeoutDue(void *self);
  static void healthDue(void *self);
  static void healthTimeoutDue(void *self);
  static void cmdTimeoutDue(void *self);

  dorv_rmf2v::RMScheduler &scheduler_;
  RMACSessionV1 *session_;
  uint8_t itsConfigChangedState = 0;
  bool firstStatePending_ = false;
  bool firstHealthPending_ = false;
  uint8_t runningKind_ = 0;  // 1 start, 2 stop
  bool stopping_ = false;     // the control point is being destroyed
  bool monitorTimedOut_ = false;
  bool healthTimedOut_ = false;
  bool cmdTimedOut_ = false;
  ApplicationSettings settings_;
  std::unique_ptr<LclCommand> healthCmd_;
  dorv_rmf2v::RMScheduler::OperationId healthOp_ = 0;
  dorv_rmf2v::RMScheduler::OperationId healthTimeoutOp_ = 0;
  std::unique_ptr<LclCommand> monitorCmd_;
  dorv_rmf2v::RMScheduler::OperationId monitorTimeoutOp_ = 0;
  dorv_rmf2v::RMScheduler::OperationId monitorOp_ = 0;
  LclCommand *startStopCmd_ = nullptr;  // handed to the class control point at its end
  dorv_rmf2v::RMScheduler::OperationId cmdTimeoutOp_ = 0;
  uint32_t healthState_ = 0;
  std::optional<std::string> healthMessage_;
  CommandEnvironment environment_;
  vek_agent::AggregateWatch healthWatch_;
};

}  // namespace vek_tessik
