/*
 * Runs one application: its monitor and health commands in cycles, its start and stop commands on
 * request, and turns their results into OpState, HealthState and the end of the operation. A cycle
 * goes from a scheduled operation through the launch to the completion, which stores the state and
 * schedules the next round. Time-out operations only mark a run and kill its command; the
 * completion draws the conclusion. This state is shared between threads under lockRcp, which
 * nested calls take again. Commands are destroyed outside that lock, because destruction waits for
 * a completion that needs it.
 */
#include "Tessik/appl/ApplicationRcp.h"

#include <cstring>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/appl/ApplicationRccp.h"
#include "Tessik/appl/EventMap.h"
#include "Tessik/appl/RMHealthEventCallback.h"
#include "Tessik/appl/TessikErrorLog.h"
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/appl/UserCheck.h"
#include "agent/AgentResource.h"
#include "agent/AggregateWatch.h"
#include "platform/base/CErrorException.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/RMValues.h"

namespace vek_tessik {

using dorv_rmf2v::RMScheduler;

namespace {

// The HealthState of an application that has just come online, until its first result.
constexpr uint32_t HEALTH_UNKNOWN = 256;
// Run flags of the platform's command runner for monitor and health runs and for
// start and stop commands with and without waiting.
constexpr uint32_t RUN_FLAGS_MONITOR = 0;
constexpr uint32_t RUN_FLAGS_ASYNC = 3;
constexpr uint32_t RUN_FLAGS_WAIT = dorv_rmf2v::CCommand::CCOMMAND_WAIT;

std::string textOf(const rm_attribute_value_t &value) { return value.value.text ? value.value.text : ""; }

// The sync monitor's time-out: kills the command it was scheduled for.
void syncMonitorTimeoutDue(void *command) { static_cast<LclCommand *>(command)->killCommand(); }

}  // namespace

// The monitor command's exit code is the OpState itself for 0 to 6 and 8. Anything else becomes
// the unknown state: 7, 9 and above, and the -1 that launchMonitor passes for a run that never
// started.
uint32_t opStateOfExitCode(int exitCode) {
  if ((exitCode >= 0 && exitCode <= 6) || exitCode == 8) return static_cast<uint32_t>(exitCode);
  return WQT_OPSTATE_UNKNOWN;
}

ApplicationRcp::ApplicationRcp(const zv_resource_handle_t *handle, ApplicationRccp *rccp, uint64_t nodeId,
                               const zv_resource_handle_t *aggregate, uint32_t type, uint32_t variety,
                               const ApplicationSettings &settings)
    : RMAgRcp(handle, rccp, nodeId, aggregate, type, 0, variety),
      scheduler_(rccp->getScheduler()),
      session_(rccp->getSession()),
      settings_(settings),
      healthWatch_(kTessikCatalogue, APPLICATION_CLASS_NAME, "HealthState != HealthState@P") {
  // The variables are set only when the row has the attribute, so a command can tell a missing
  // instance name from an empty one.
  if (settings_.instanceName) environment_.set("INSTANCENAME", *settings_.instanceName);
  if (settings_.instanceLocation) environment_.set("INSTANCELOCATION", *settings_.instanceLocation);
  setProtectionMode(settings_.protectionMode);
}

ApplicationRcp::~ApplicationRcp() {
  {
    // stopping_ is set under the lock before the kill, so a completion that follows finds it and
    // neither stores a state nor reschedules. The lock must be gone before the resets below, which
    // wait for those completions.
    auto lock = lockRcp();
    stopping_ = true;
    for (LclCommand *command : {monitorCmd_.get(), healthCmd_.get()})
      if (command) command->killCommand();
  }
  // Their completions see stopping_ and schedule nothing more.
  monitorCmd_.reset();
  healthCmd_.reset();
  // The operations hold a bare pointer to this object, so none may be left once the destructor
  // ends. They come after the commands because a completion already under way could still have
  // added one.
  for (PendingId pending : {&ApplicationRcp::cmdTimeoutOp_, &ApplicationRcp::monitorTimeoutOp_,
                            &ApplicationRcp::healthTimeoutOp_, &ApplicationRcp::monitorOp_, &ApplicationRcp::healthOp_})
    cancel(pending);
  try {
    unregisterHealthWatch();
  } catch (const dorv_base::CErrorException &) {
    // The registration ends with the session; the error is traced already.
  }
}

ApplicationRccp *ApplicationRcp::getRccp() const { return static_cast<ApplicationRccp *>(RMAgRcp::getRccp()); }

void ApplicationRcp::schedule(PendingId pending, const char *name, RMScheduler::Operation operation,
                              uint32_t seconds, uint32_t milliseconds) {
  drop(pending);
  auto lock = lockRcp();
  this->*pending = scheduler_.addOperation(name, operation, this, dorv_rmf2v::RMGetFutureTime(seconds, milliseconds));
}

void ApplicationRcp::cancel(PendingId pending) { vek_agent::cancelOperation(*this, scheduler_, this->*pending); }

// Removes a pending operation without waiting for one that has already started. That is why the
// time-out operations test their slot under the lock: a zero there tells them that the completion
// came first and that there is nothing left to kill.
void ApplicationRcp::drop(PendingId pending) {
  auto lock = lockRcp();
  if (this->*pending != 0) scheduler_.removeOperation(this->*pending);
  this->*pending = 0;
}

void ApplicationRcp::report(int32_t id) {
  // No response is passed, because the value is sent on a change and not as the answer to a
  // request.
  if (testMonitoringFlag(id)) reportDynAttributeValues(&id, 1, nullptr);
}

std::string ApplicationRcp::resourceName() {
  return getRccp()->rowText(getResourceHandle(), AA_NAME).value_or("");
}

std::string ApplicationRcp::getUserName() {
  // Returned as a copy made under the lock, as in the getters below, because chgResourceCommitted
  // may replace the string from another thread at any moment.
  auto lock = lockRcp();
  return settings_.userName;
}
uint32_t ApplicationRcp::getMonitorPeriod() {
  auto lock = lockRcp();
  return settings_.monitorPeriod;
}
uint32_t ApplicationRcp::getMonitorTimeout() {
  auto lock = lockRcp();
  return settings_.monitorTimeout;
}
std::string ApplicationRcp::getMonitorCommand() {
  auto lock = lockRcp();
  return settings_.monitorCommand;
}
std::string ApplicationRcp::getHealthCommand() {
  auto lock = lockRcp();
  return settings_.healthCommand;
}
std::map<std::string, std::string> ApplicationRcp::environment() {
  auto lock = lockRcp();
  return environment_.values();
}

// Reads settings_ directly, so the caller must hold the lock, as launchMonitor's callers do. The
// check is repeated before each periodic run because the user or the command may have changed on
// the node since the define; a failed check becomes false and not an exception, so the cycle goes
// on.
bool ApplicationRcp::commandRunnable(const std::string &command) {
  try {
    UserInfo info;
    getUserInfo(settings_.userName.c_str(), info);
    checkCommand(command.c_str(), settings_.userName.c_str(), info, "MonitorCommand", true);
    return true;
  } catch (const dorv_base::CErrorException &) {
    return false;
  }
}

// ---- OpState monitoring -------------------------------------------------------------

void ApplicationRcp::startMonitoring(int32_t id) {
  if (id == AD_HEALTH_STATE) return startHealthMonitoring();
  if (id != AD_OPSTATE) return startMonitoringComplete(id);
  // A floating application runs no monitor command of its own, so its start is complete at once.
  if (!cu_rsrc_is_fixed_1(getResourceHandle())) return startMonitoringComplete(id);
  // On other nodes a fixed application shows as failed offline, since its commands run only on its
  // own node.
  if (!isLocal()) {
    setOpState(WQT_OPSTATE_FAILED_OFFLINE);
    return startMonitoringComplete(id);
  }
  startOpStateMonitoring();
}

void ApplicationRcp::startOpStateMonitoring() {
  auto lock = lockRcp();
  if (monitorCmd_) return;  // monitored already; its first result completes the start
  // Set before the launch because launchMonitor may call monitorComplete directly when the command
  // cannot run, and that call must already find the start pending.
  firstStatePending_ = true;
  monitorCmd_ = std::make_unique<LclCommand>(this, CMD_MONITOR);
  launchMonitor();
}

// The caller holds the lock and has made sure that monitorCmd_ exists and is not running. A run
// that cannot start is passed to monitorComplete like a finished one, so it sets the unknown state
// and schedules the next try in place of ending the cycle.
void ApplicationRcp::launchMonitor() {
  const std::string command = settings_.monitorCommand;
  if (!commandRunnable(command)) {
    logResourceError(LOG_MONITOR_FAIL, __FILE__, __LINE__, resourceName());
    monitorComplete(monitorCmd_.get(), -1);
    return;
  }
  monitorTimedOut_ = false;
  // The time-out is in place before the command starts, so there is no moment in which a hanging
  // command runs unwatched; a failed launch takes it back.
  monitorTimeoutOp_ = scheduler_.addOperation("MonitorTimeout", &ApplicationRcp::monitorTimeoutDue, this,
                                              dorv_rmf2v::RMGetFutureTime(settings_.monitorTimeout, 0));
  monitorCmd_->clearOutput();
  const CommandEnvironment::Texts env = environment_.texts();
  if (monitorCmd_->runUserCommand(command.c_str(), env.pointers(), settings_.userName.c_str(), RUN_FLAGS_MONITOR) !=
      0) {
    drop(&ApplicationRcp::monitorTimeoutOp_);
    logResourceError(LOG_MONITOR_FAIL, __FILE__, __LINE__, resourceName());
    monitorComplete(monitorCmd_.get(), -1);
  }
}

void ApplicationRcp::monitorDue(void *self) {
  auto *rcp = static_cast<ApplicationRcp *>(self);
  auto lock = rcp->lockRcp();
  // A zero slot means that no run is waiting, which refreshOpState reads as a run in progress that
  // will reschedule itself.
  rcp->monitorOp_ = 0;
  // Returning here schedules nothing, so the cycle ends once monitoring has stopped or the
  // application is deleted.
  if (rcp->stopping_ || rcp->isDeleted() || !rcp->testMonitoringFlag(AD_OPSTATE) || !rcp->monitorCmd_) return;
  // The previous run reschedules at its end.
  if (rcp->monitorCmd_->isRunning()) return;
  rcp->launchMonitor();
}

void ApplicationRcp::monitorTimeoutDue(void *self) {
  auto *rcp = static_cast<ApplicationRcp *>(self);
  {
    auto lock = rcp->lockRcp();
    // The completion may have dropped this operation just after it started; the zero slot then
    // keeps it from killing a later run.
    if (rcp->monitorTimeoutOp_ == 0 || rcp->stopping_) return;
    rcp->monitorTimeoutOp_ = 0;
    // The mark must be set before the kill, because the completion that the kill brings about
    // reads it to ignore the exit code.
    rcp->monitorTimedOut_ = true;
    if (rcp->monitorCmd_) rcp->monitorCmd_->killCommand();
  }
  // Logged after the lock is released, as resourceName goes through the class to read the row.
  logResourceError(LOG_MONITOR_TIMEOUT, __FILE__, __LINE__, rcp->resourceName());
}

// Ends each monitor run, whether it finished, was killed or never started. The mark left by
// monitorTimeoutDue outweighs the exit code, and without it the time-out operation is still
// pending and is dropped.
void ApplicationRcp::monitorComplete(LclCommand *command, int exitCode) {
  auto lock = lockRcp();
  if (stopping_) return;
  const bool timedOut = monitorTimedOut_;
  monitorTimedOut_ = false;
  if (!timedOut) drop(&ApplicationRcp::monitorTimeoutOp_);
  // Read before setOpState replaces it, because the health handling below depends on the change
  // and not on the new state alone.
  const uint32_t previous = getOpState();
  const uint32_t state = timedOut ? uint32_t{WQT_OPSTATE_UNKNOWN} : opStateOfExitCode(exitCode);
  setOpState(state);
  // Coming online resets the health to unknown and asks for a health run at once, which restarts a
  // health cycle that healthDue let end while the application was not online. Leaving online sets
  // the health to 0, which also clears the message.
  if (state == WQT_OPSTATE_ONLINE && previous != WQT_OPSTATE_ONLINE) {
    setHealthState(HEALTH_UNKNOWN);
    refreshHealthState();
  } else if (state != WQT_OPSTATE_ONLINE && previous == WQT_OPSTATE_ONLINE) {
    setHealthState(0);
  }
  if (firstStatePending_) {
    firstStatePending_ = false;
    dorv_rmf2v::RMErrorPtr error;
    // Only a time-out or an exit code above 8 makes the start of monitoring report an error. Codes
    // 7 and -1 also give the unknown state, but the start completes without one.
    if (timedOut || exitCode > 8) {
      const std::string out = command ? command->standardOutput() : "";
      const std::string err = command ? command->standardError() : "";
      error.reset(vek_agent::pkg_error(kTessikCatalogue, ERR_MONITOR,
                                       timedOut ? MSG_MONITOR_TIMED_OUT : MSG_MONITOR_FAILED,
                                       "ApplicationRcp::monitorComplete", nullptr, exitCode, out.c_str(), err.c_str()));
    }
    startMonitoringComplete(AD_OPSTATE, error.get());
  }
  // The period counts from the end of a run and not from its start: with a period of 5 seconds and
  // a command that takes 3, runs begin 8 seconds apart.
  if (testMonitoringFlag(AD_OPSTATE))
    monitorOp_ = scheduler_.addOperation("Monitor", &ApplicationRcp::monitorDue, this,
                                         dorv_rmf2v::RMGetFutureTime(settings_.monitorPeriod, 0));
}

void ApplicationRcp::refreshOpState() {
  auto lock = lockRcp();
  // Only a run that is waiting can be brought forward. With a zero slot a run is in progress, and
  // its completion schedules the next one.
  if (!isLocal() || !testMonitoringFlag(AD_OPSTATE) || stopping_ || monitorOp_ == 0) return;
  drop(&ApplicationRcp::monitorOp_);
  monitorOp_ = scheduler_.addOperation("Monitor", &ApplicationRcp::monitorDue, this, dorv_rmf2v::RMGetFutureTime(0, 0));
}

// Runs the monitor command once on the caller's thread and blocks for up to its time-out. The
// command is a separate one of kind CMD_WAITED, so the periodic run and the stored OpState are
// left alone.
uint32_t ApplicationRcp::runMonitorWait() {
  LclCommand command(this, CMD_WAITED);
  std::string monitor, user;
  uint32_t timeout;
  CommandEnvironment environment;
  {
    // The settings are copied so that the lock is free during the run; holding it would stall
    // completions and changes for as long as the command takes.
    auto lock = lockRcp();
    monitor = settings_.monitorCommand;
    user = settings_.userName;
    timeout = settings_.monitorTimeout;
    environment = environment_;
  }
  RMScheduler::OperationId killer = scheduler_.addOperation("MonitorTimeout", &syncMonitorTimeoutDue, &command,
                                                            dorv_rmf2v::RMGetFutureTime(timeout, 0));
  const CommandEnvironment::Texts env = environment.texts();
  int exitCode = command.runUserCommandWait(monitor.c_str(), env.pointers(), user.c_str(), RUN_FLAGS_MONITOR);
  // An operation that can no longer be removed has fired, so the exit code is not trusted and the
  // result is unknown. It works on a command on this stack, so it must have finished before this
  // function returns.
  const bool killed = !scheduler_.removeOperation(killer);
  if (killed) scheduler_.waitOperation(killer);
  return killed ? uint32_t{WQT_OPSTATE_UNKNOWN} : opStateOfExitCode(exitCode);
}

// The stored state is only current while it is monitored; otherwise this blocks for a run of the
// monitor command, so it should not be called with the lock held.
uint32_t ApplicationRcp::currentOpState() {
  return testMonitoringFlag(AD_OPSTATE) ? getOpState() : runMonitorWait();
}

// ---- HealthState ---------------------------------------------------------------------

void ApplicationRcp::startHealthMonitoring() {
  if (!cu_rsrc_is_fixed_1(getResourceHandle())) {
    dorv_rmf2v::RMErrorPtr error;
    try {
      registerHealthWatch();
    } catch (const dorv_base::CErrorException &e) {
      // The error is copied because the one inside the exception goes with the exception, while
      // the completion below still needs it.
      error = dorv_rmf2v::RMCopyError(e.getError());
    }
    return startMonitoringComplete(AD_HEALTH_STATE, error.get());
  }
  auto lock = lockRcp();
  if (!isLocal() || healthCmd_) return startMonitoringComplete(AD_HEALTH_STATE);
  // Created even when there is nothing to run yet, because healthDue does nothing without it and
  // the application may come online later.
  healthCmd_ = std::make_unique<LclCommand>(this, CMD_HEALTH);
  // Without a command or an online application no first result will come, so the start is
  // completed here and not by healthComplete.
  if (settings_.healthCommand.empty() || getOpState() != WQT_OPSTATE_ONLINE)
    return startMonitoringComplete(AD_HEALTH_STATE);
  firstHealthPending_ = true;
  launchHealth();
}

// Works like launchMonitor under the caller's lock, except that a run that cannot start is passed
// on as exit code 0, which gives health state 0 and tries again after the period.
void ApplicationRcp::launchHealth() {
  healthTimedOut_ = false;
  healthTimeoutOp_ = scheduler_.addOperation("HealthTimeout", &ApplicationRcp::healthTimeoutDue, this,
                                             dorv_rmf2v::RMGetFutureTime(settings_.healthTimeout, 0));
  healthCmd_->clearOutput();
  const CommandEnvironment::Texts env = environment_.texts();
  if (healthCmd_->runUserCommand(settings_.healthCommand.c_str(), env.pointers(), settings_.userName.c_str(),
                                 RUN_FLAGS_MONITOR) != 0) {
    drop(&ApplicationRcp::healthTimeoutOp_);
    healthComplete(healthCmd_.get(), 0);
  }
}

void ApplicationRcp::healthDue(void *self) {
  auto *rcp = static_cast<ApplicationRcp *>(self);
  auto lock = rcp->lockRcp();
  rcp->healthOp_ = 0;
  // Health runs belong to an online application. Returning here ends the cycle until
  // refreshHealthState schedules it again, for example when monitorComplete sees the application
  // come online.
  if (rcp->stopping_ || rcp->isDeleted() || !rcp->healthCmd_ || rcp->settings_.healthCommand.empty() ||
      !rcp->testMonitoringFlag(AD_HEALTH_STATE) || rcp->getOpState() != WQT_OPSTATE_ONLINE)
    return;
  if (rcp->healthCmd_->isRunning()) return;
  rcp->launchHealth();
}

void ApplicationRcp::healthTimeoutDue(void *self) {
  auto *rcp = static_cast<ApplicationRcp *>(self);
  {
    auto lock = rcp->lockRcp();
    if (rcp->healthTimeoutOp_ == 0 || rcp->stopping_) return;
    rcp->healthTimeoutOp_ = 0;
    rcp->healthTimedOut_ = true;
    if (rcp->healthCmd_) rcp->healthCmd_->killCommand();
  }
  logResourceError(LOG_HEALTH_TIMEOUT, __FILE__, __LINE__, rcp->resourceName());
}

// Here the exit code becomes the health state without a mapping, so 2 is reported as 2. A time-out
// gives 256, which lies outside the 0 to 255 that a process can exit with.
void ApplicationRcp::healthComplete(LclCommand *, int exitCode) {
  auto lock = lockRcp();
  if (stopping_) return;
  const bool timedOut = healthTimedOut_;
  healthTimedOut_ = false;
  if (!timedOut) drop(&ApplicationRcp::healthTimeoutOp_);
  setHealthState(timedOut ? HEALTH_UNKNOWN : static_cast<uint32_t>(exitCode));
  if (firstHealthPending_) {
    firstHealthPending_ = false;
    startMonitoringComplete(AD_HEALTH_STATE);
  }
  if (testMonitoringFlag(AD_HEALTH_STATE))
    healthOp_ = scheduler_.addOperation("Health", &ApplicationRcp::healthDue, this,
                                        dorv_rmf2v::RMGetFutureTime(settings_.healthPeriod, 0));
}

// Replaces the waiting run by one due at once. It goes through the scheduler so that callers
// holding the lock do not launch a command themselves; if a run is in progress, healthDue leaves
// the next round to its completion.
void ApplicationRcp::refreshHealthState() {
  auto lock = lockRcp();
  if (!isLocal() || !testMonitoringFlag(AD_HEALTH_STATE) || stopping_) return;
  drop(&ApplicationRcp::healthOp_);
  healthOp_ = scheduler_.addOperation("Health", &ApplicationRcp::healthDue, this, dorv_rmf2v::RMGetFutureTime(0, 0));
}

uint32_t ApplicationRcp::getHealthState() {
  auto lock = lockRcp();
  return healthState_;
}

void ApplicationRcp::setHealthState(uint32_t value) {
  auto lock = lockRcp();
  // An unchanged value sends nothing, so repeated health runs with the same result cause no
  // events.
  if (value == healthState_) return;
  healthState_ = value;
  report(AD_HEALTH_STATE);
  // State 0 carries no message, so an old text does not outlive the problem it described. The
  // state is reported first and the message after it.
  if (value == 0) setHealthMessage(std::nullopt);
}

void ApplicationRcp::setHealthMessage(const std::optional<std::string> &text) {
  auto lock = lockRcp();
  // An absent message and an empty one are different here, although both are reported as empty
  // text, so going from one to the other still sends a value.
  if (text == healthMessage_) return;
  healthMessage_ = text;
  report(AD_HEALTH_MESSAGE);
}

std::string ApplicationRcp::getHealthMessage() {
  auto lock = lockRcp();
  return healthMessage_.value_or("");
}

void ApplicationRcp::registerHealthWatch() {
  // The callback keeps a pointer to this control point, so the watch has to be stopped before the
  // object goes; the destructor does that even if monitoring was never stopped.
  healthWatch_.start(session_, *getResourceHandle(), std::make_unique<RMHealthEventCallback>(this),
                     "ApplicationRcp::startMonitoring");
}

void ApplicationRcp::unregisterHealthWatch() { healthWatch_.stop("ApplicationRcp::stopMonitoring"); }

void ApplicationRcp::stopMonitoring(int32_t id) {
  if (id == AD_OPSTATE && cu_rsrc_is_fixed_1(getResourceHandle())) {
    std::unique_ptr<LclCommand> command;
    // The next run is cancelled first, then the command is taken out and killed. Should a run
    // still become due, monitorDue finds no monitorCmd_ and returns.
    cancel(&ApplicationRcp::monitorOp_);
    {
      auto lock = lockRcp();
      command = std::move(monitorCmd_);
      if (command) command->killCommand();
    }
    // Destroyed after the lock is released: it waits for the completion, which takes the same
    // lock. The time-out is cancelled last, and if it fires before that it finds no command to
    // kill.
    command.reset();
    cancel(&ApplicationRcp::monitorTimeoutOp_);
  } else if (id == AD_HEALTH_STATE) {
    stopHealthMonitoring();
  }
  stopMonitoringComplete(id);
}

void ApplicationRcp::stopHealthMonitoring() {
  if (!cu_rsrc_is_fixed_1(getResourceHandle())) {
    try {
      unregisterHealthWatch();
    } catch (const dorv_base::CErrorException &) {
      // Traced when raised; the watch is gone either way.
    }
    return;
  }
  std::unique_ptr<LclCommand> command;
  // The same order as for the monitor command in stopMonitoring, and for the same reasons.
  cancel(&ApplicationRcp::healthOp_);
  {
    auto lock = lockRcp();
    command = std::move(healthCmd_);
    if (command) command->killCommand();
  }
  command.reset();
  cancel(&ApplicationRcp::healthTimeoutOp_);
}

void ApplicationRcp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                              dorv_rmf2v::RMAttributeValueResponse *response) {
  dorv_rmf2v::RMAttrList values;
  bool seen[AD_HEALTH_MESSAGE + 1] = {};
  auto lock = lockRcp();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    // Ids that are unknown, repeated or not monitored are skipped without an error. Asked for 3, 3
    // and 7 with HealthState monitored, this reports a single value.
    if (id < 0 || id > AD_HEALTH_MESSAGE || seen[id] || !testMonitoringFlag(id)) continue;
    seen[id] = true;
    if (vek_agent::addCommonDynamic(values, id, *this, itsConfigChangedState)) continue;
    zv_value_t v{};
    if (id == AD_HEALTH_STATE) {
      v.u32 = healthState_;
      values.add(id, ZV_UINT32, v);
    } else {
      const std::string text = healthMessage_.value_or("");
      v.text = const_cast<char *>(text.c_str());
      values.add(id, ZV_CHAR_PTR, v);
    }
  }
  // The values are gathered under one lock, so they belong together, and sent without it.
  lock.unlock();
  vek_agent::reportValues(*this, values, response);
}

// ---- Changes ---------------------------------------------------------------------------

void ApplicationRcp::validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) {
  // Each value is judged against the settings in force, read once before the loop. With both at 5,
  // a new period of 4 is refused and one of 10 is accepted.
  const uint32_t period = getMonitorPeriod();
  const uint32_t timeout = getMonitorTimeout();
  std::optional<std::string> user;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = values[i].value.u32;
    int32_t message = 0;
    switch (values[i].attribute_id) {
      case AA_MONITOR_COMMAND_PERIOD:
        if (value == 0) {
          message = MSG_PERIOD_ZERO;
        } else if (value < timeout) {
          message = MSG_PERIOD_BELOW_TIMEOUT;
        }
        break;
      case AA_MONITOR_COMMAND_TIMEOUT:
        if (value > period) message = MSG_PERIOD_BELOW_TIMEOUT;
        break;
      case AA_RUN_COMMANDS_SYNC:
        if (value > 1) message = MSG_RUN_COMMANDS_SYNC;
        break;
      case AA_PROTECTION_MODE:
        if (value > 1) message = MSG_PROTECTION_MODE;
        break;
      case AA_USER_NAME: user = textOf(values[i]); break;
      default: break;
    }
    if (message)
      vek_agent::PXHException(kTessikCatalogue, "ApplicationRcp::validateSetResourceParms", __LINE__, __FILE__,
                            ERR_ATTRIBUTE_RULE, message);
  }
  // The client is checked against the user that the change would leave in force: the new one if
  // given, otherwise the current one. The temporary from getUserName lives until the call returns,
  // so its pointer stays valid.
  ApplicationRccp::checkAdmission(user ? user->c_str() : getUserName().c_str());
}

void ApplicationRcp::validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count) {
  if (isLocal()) checkChangedCommands(values, count);
}

// Picks the commands that a change affects. A new StartCommand alone is checked by itself for the
// current user, while a new UserName brings in all four commands, because each must now work for
// that user.
void ApplicationRcp::checkChangedCommands(const rm_attribute_value_t *values, uint32_t count) {
  dorv_rmf2v::RMAttrList changed(values, count);
  const rm_attribute_value_t *user = changed.find(AA_USER_NAME);
  auto changedText = [&](int32_t id) -> std::optional<std::string> {
    const rm_attribute_value_t *v = changed.find(id);
    if (!v) return std::nullopt;
    return textOf(*v);
  };
  std::vector<std::pair<const char *, std::string>> commands;
  auto add = [&](const char *name, int32_t id, const std::function<std::string()> &current) {
    std::optional<std::string> text = changedText(id);
    if (text) {
      commands.emplace_back(name, *text);
    } else if (user) {
      commands.emplace_back(name, current());
    }
  };
  const zv_resource_handle_t *handle = getResourceHandle();
  add("MonitorCommand", AA_MONITOR_COMMAND, [&] { return getMonitorCommand(); });
  // Start and stop commands are not kept in settings_, so their current text comes from the row.
  add("StartCommand", AA_START_COMMAND, [&] { return getRccp()->rowText(handle, AA_START_COMMAND).value_or(""); });
  add("StopCommand", AA_STOP_COMMAND, [&] { return getRccp()->rowText(handle, AA_STOP_COMMAND).value_or(""); });
  add("HealthCommand", AA_HEALTH_COMMAND, [&] { return getHealthCommand(); });
  // An empty health command means that there is none, so it is not checked; this also lets a
  // change remove it.
  std::erase_if(commands, [](const auto &c) { return std::strcmp(c.first, "HealthCommand") == 0 && c.second.empty(); });
  checkApplicationCommands(user ? textOf(*user) : getUserName(), commands);
}

void ApplicationRcp::chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) {
  // New values apply from the next launch or schedule; a run in progress keeps its command and
  // time-out. The instance attributes go straight into the environment of later runs, and the
  // attributes that runCommand reads from the row need no copy here.
  auto lock = lockRcp();
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    switch (v.attribute_id) {
      case AA_MONITOR_COMMAND: settings_.monitorCommand = textOf(v); break;
      case AA_USER_NAME: settings_.userName = textOf(v); break;
      case AA_HEALTH_COMMAND: settings_.healthCommand = textOf(v); break;
      case AA_MONITOR_COMMAND_PERIOD: settings_.monitorPeriod = v.value.u32; break;
      case AA_MONITOR_COMMAND_TIMEOUT: settings_.monitorTimeout = v.value.u32; break;
      case AA_HEALTH_COMMAND_PERIOD: settings_.healthPeriod = v.value.u32; break;
      case AA_HEALTH_COMMAND_TIMEOUT: settings_.healthTimeout = v.value.u32; break;
      case AA_PROTECTION_MODE: setProtectionMode(v.value.u32); break;
      case AA_INSTANCE_NAME: environment_.set("INSTANCENAME", textOf(v)); break;
      case AA_INSTANCE_LOCATION: environment_.set("INSTANCELOCATION", textOf(v)); break;
      default: break;
    }
  }
}

// ---- Start and stop ------------------------------------------------------------------------

void ApplicationRcp::doOnline(const zv_resource_handle_t *handles, uint32_t count) { runCommand(true, handles, count); }

void ApplicationRcp::doOffline(const zv_resource_handle_t *handles, uint32_t count) {
  {
    auto lock = lockRcp();
    // The variable stays in environment_ after this stop, so later monitor, health and start
    // commands see it too.
    environment_.set("RESETSTOP", "0");
  }
  runCommand(false, handles, count);
}

// There is nothing to run for a reset, so the operation is ended at once and its requester is not
// left waiting.
void ApplicationRcp::doReset(const zv_resource_handle_t *, uint32_t) { opComplete(nullptr); }

void ApplicationRcp::runCommand(bool start, const zv_resource_handle_t *handles, uint32_t count) {
  ApplicationRccp *rccp = getRccp();
  const zv_resource_handle_t *handle = getResourceHandle();
  std::string command = rccp->rowText(handle, start ? AA_START_COMMAND : AA_STOP_COMMAND).value_or("");
  const uint32_t timeout = rccp->rowNumber(handle, start ? AA_START_COMMAND_TIMEOUT : AA_STOP_COMMAND_TIMEOUT)
                               .value_or(DEFAULT_COMMAND_TIMEOUT);
  const uint32_t sync = rccp->rowNumber(handle, AA_RUN_COMMANDS_SYNC).value_or(DEFAULT_RUN_COMMANDS_SYNC);
  // Only start commands have their class tokens replaced; a stop command runs as written even when
  // handles are given.
  if (start && count > 0) command = rccp->expandCmd(command, handles, count);
  // Without a command nothing starts, and the operation ends at once: a client is never
  // left waiting for a command that does not run.
  if (command.empty()) {
    opComplete(nullptr);
    return;
  }
  auto lock = lockRcp();
  runningKind_ = start ? 1 : 2;
  // A plain pointer, because ownership passes to the class through retireCommand on both paths
  // below.
  auto *run = new LclCommand(this, sync == 0 ? CMD_WAITED : CMD_START_STOP);
  // Holds the control point until the matching release, so that it outlives the command even if
  // the resource is deleted meanwhile.
  reserve();
  const CommandEnvironment::Texts env = environment_.texts();
  const std::string user = settings_.userName;
  // With 0 the command is waited for on this thread without a time-out, and the operation ends
  // without an error whatever its exit code. Any other value returns after the launch and leaves
  // result, time-out and release to commandComplete.
  if (sync == 0) {
    lock.unlock();
    run->runUserCommandWait(command.c_str(), env.pointers(), user.c_str(), RUN_FLAGS_WAIT);
    rccp->retireCommand(run);
    opComplete(nullptr);
    release();
    return;
  }
  // Set before the launch and under the lock, so the time-out and killStartStop can reach the
  // command from its first moment.
  startStopCmd_ = run;
  cmdTimedOut_ = false;
  cmdTimeoutOp_ = scheduler_.addOperation("CmdTimeout", &ApplicationRcp::cmdTimeoutDue, this,
                                          dorv_rmf2v::RMGetFutureTime(timeout, 0));
  if (run->runUserCommand(command.c_str(), env.pointers(), user.c_str(), RUN_FLAGS_ASYNC) != 0) {
    // Unlocked first because commandComplete ends with release, which may destroy this object; a
    // lock still held would then be given back on a control point that is gone.
    lock.unlock();
    commandComplete(run, -1);
  }
}

void ApplicationRcp::cmdTimeoutDue(void *self) {
  auto *rcp = static_cast<ApplicationRcp *>(self);
  {
    auto lock = rcp->lockRcp();
    // A zero slot means that commandComplete or killStartStop was faster, and the command may
    // already be retired.
    if (rcp->cmdTimeoutOp_ == 0) return;
    rcp->cmdTimeoutOp_ = 0;
    rcp->cmdTimedOut_ = true;
    if (rcp->startStopCmd_) rcp->startStopCmd_->killCommand();
  }
  logResourceError(LOG_COMMAND_TIMEOUT, __FILE__, __LINE__, rcp->resourceName());
}

void ApplicationRcp::killStartStop(bool writeLog) {
  {
    auto lock = lockRcp();
    if (!startStopCmd_) return;
    drop(&ApplicationRcp::cmdTimeoutOp_);
    // Marked as timed out although no time has run out, so that commandComplete reports the kill
    // as an error whatever exit code it brings.
    cmdTimedOut_ = true;
    startStopCmd_->killCommand();
  }
  if (writeLog) logResourceError(LOG_COMMAND_TIMEOUT, __FILE__, __LINE__, resourceName());
}

void ApplicationRcp::endCommands() {
  LclCommand *command;
  {
    auto lock = lockRcp();
    // The pointer is copied before the kill because commandComplete clears startStopCmd_. Waiting
    // on the copy is sound only while the class is ending: before that, a retired command is
    // destroyed about 10 ms later.
    command = startStopCmd_;
  }
  killStartStop(false);
  // The class keeps the finished command until it goes itself.
  if (command) command->waitCompletion();
}

void ApplicationRcp::deleteRcp() {
  RMAgRcp::deleteRcp();
  // A start or stop still running for a deleted application is killed without a log entry; its
  // completion then ends the operation as usual.
  killStartStop(false);
  setProtectionMode(0);
}

void ApplicationRcp::commandComplete(LclCommand *command, int exitCode) {
  dorv_rmf2v::RMErrorPtr error;
  {
    auto lock = lockRcp();
    const bool timedOut = cmdTimedOut_;
    cmdTimedOut_ = false;
    if (!timedOut) drop(&ApplicationRcp::cmdTimeoutOp_);
    if (timedOut || exitCode != 0) {
      const bool stop = runningKind_ == 2;
      // Picks the text by kind and cause: a stop command that exits with 3 gives ERR_STOP with
      // MSG_STOP_FAILED, and a start that was killed gives ERR_START with MSG_START_TIMED_OUT.
      const int32_t message = stop ? (timedOut ? MSG_STOP_TIMED_OUT : MSG_STOP_FAILED)
                                   : (timedOut ? MSG_START_TIMED_OUT : MSG_START_FAILED);
      // The output is copied into the error now, since the command must not be used once it has
      // been retired.
      const std::string out = command->standardOutput(), err = command->standardError();
      error.reset(vek_agent::pkg_error(kTessikCatalogue, stop ? ERR_STOP : ERR_START, message,
                                     "ApplicationRcp::commandComplete", nullptr, exitCode, out.c_str(), err.c_str()));
    }
    // Cleared before the command is retired, so no later time-out or kill reaches a command that
    // is about to be destroyed.
    startStopCmd_ = nullptr;
    runningKind_ = 0;
  }
  // Brings a waiting monitor run forward, so the effect of the start or stop shows without waiting
  // out the period.
  refreshOpState();
  getRccp()->retireCommand(command);
  opComplete(error.get());
  release();  // the last use of this control point, which may end with it
}

// ---- Actions -------------------------------------------------------------------------------

void ApplicationRcp::invokeAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                  const zv_structured_data_t *input) {
  // A node other than 0 has to handle the action; the response is passed on to it and must not be
  // completed here.
  const uint64_t target = vek_agent::actionTargetNode(*this);
  if (target != 0) {
    response->redirectResponse(target);
    return;
  }
  cu_error_t *error = nullptr;
  switch (actionId) {
    case AACT_REFRESH_OPSTATE: refreshOpState(); break;
    case AACT_SEND_YRN_EVENT:
      // Events are accepted only on the node where the application is online, and only with
      // exactly one text as input.
      if (!isLocal() || getOpState() != WQT_OPSTATE_ONLINE) {
        error = vek_agent::pkg_error(kTessikCatalogue, ERR_YRN_NOT_ONLINE, MSG_YRN_NOT_ONLINE,
                                   "ApplicationRcp::invokeAction", nullptr);
      } else if (!input || input->element_count != 1 || input->elements[0].data_type != ZV_CHAR_PTR) {
        error = vek_agent::pkg_error(kTessikCatalogue, ERR_CHECK, MSG_COORDINATION_INPUT,
                                     "ApplicationRcp::invokeAction", nullptr, APPLICATION_CLASS_NAME);
      } else {
        const char *text = input->elements[0].value.text ? input->elements[0].value.text : "";
        if (dorv_base::CTraceComponent *trace = tessikTrace()) trace->recordf(TRACE_INFO, 1, 0, "YRN event: %s", text);
        const eventmap event(text);
        // A clearing event forgets the state and message that earlier events left and lets the
        // health command decide again.
        if (event.valueOf("event") == "ZXW_Clearing") {
          setHealthState(HEALTH_UNKNOWN);
          setHealthMessage(std::nullopt);
          refreshHealthState();
        } else {
          const uint32_t weight = severityWeight(event.valueOf("severity"));
          // An event weaker than the current state is ignored, so it cannot hide a worse problem;
          // an equal one may still bring a newer message. The health run asked for afterwards
          // replaces the event's state with its own result, while without a health command the
          // event's state stays.
          if (weight >= getHealthState()) {
            setHealthState(weight);
            const std::string message = event.valueOf("msg");
            if (!message.empty()) setHealthMessage(message);
            refreshHealthState();
          }
        }
      }
      break;
    default: dorv_rmf2v::RMPkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION, nullptr, &error); break;
  }
  if (error) {
    response->actionErrorResponse(error);
    // The error belongs to this function and is released only after the response has used it.
    cu_rel_error_1(error);
  } else {
    response->actionResponse(nullptr);
  }
  response->responseComplete();
}

}  // namespace vek_tessik
