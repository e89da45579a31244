#pragma once
// What the group-services provider needs of the daemon around it: the stops, the worker
// order that moves its queue on, the pause before a collided proposal is retried, whether
// this node is master, and its traces and system-log messages.
#include <chrono>
#include <string>

class ProviderHost {
 public:
  // Stops the daemon so that the platform restarts it; returns only in tests.
  virtual void die(int code) = 0;
  // Ends the daemon without restart; returns only in tests.
  virtual void exitNoRestart(int code) = 0;
  // Queues the worker order that drains the provider's queue (START_QUEUED_PROTOCOL).
  virtual void queueStartProtocol() = 0;
  // Sleeps on the calling thread (virtual time in tests).
  virtual void pause(std::chrono::seconds duration) = 0;
  virtual bool isMaster() = 0;
  virtual void trace(const std::string &text) = 0;
  // System-log message by number (SYSMSG_EXPELLED, SYSMSG_GROUP_DISSOLVED).
  virtual void sysLog(int messageNumber) = 0;

 protected:
  ~ProviderHost() = default;
};
