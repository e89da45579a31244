#pragma once
// Tells the WQT server (dorvd) about the resources of the classes a resource manager
// serves, so that event registrations see them: the class's attribute schema once the
// class is served (attributes and actions), every resource defined with its current
// persistent and dynamic values once its row can be read (a control point made for a row
// not committed yet is reported with the commit), its row's values again when the row is
// committed or changed, the values its control point reports as they change, and the
// resources undefined. When the class is served, and again whenever its rows were replaced by its
// group's configuration, every resource it holds is reported anew between the marks of a
// resynchronisation, so the server forgets what the manager no longer holds.
//
// A class whose every node's manager holds all its resources is reported by one of them:
// the others hold their reports back (setReporting off), and the one that takes over
// reports every resource again.
//
// The reporter watches every dynamic attribute of a resource (monitoring on) and reports
// every persistent one, so registrations never wait for monitoring requests. It works on a
// thread of its own: the framework's threads only queue what happened, so a control point
// is never called back while it holds its own locks.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMHandleKey.h"
#include "platform/rmf/RMNotification.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_rmf2v {

class RMRccp;
class RMRcp;
class RMRmcp;

class RMWqtReporter : public RMNotificationSink {
 public:
  // `send` carries one WQT message (type, body) to the server.
  using Sender = std::function<void(uint32_t type, std::string body)>;

  RMWqtReporter(RMRmcp &rmcp, Sender send);
  ~RMWqtReporter() override;
  RMWqtReporter(const RMWqtReporter &) = delete;
  RMWqtReporter &operator=(const RMWqtReporter &) = delete;

  // The classes are served from now on: their schemas and existing resources are reported.
  void served(const std::vector<std::string> &classNames);
  // Holds the classes' resource reports back (off, their schemas are still reported) or
  // sends them again (on: every resource of a served class is reported anew).
  void setReporting(const std::vector<std::string> &classNames, bool on);
  void notify(const RMNotification &notification) override;
  // Waits until everything queued so far was sent (tests).
  void flush();

 private:
  struct Served {
    std::vector<std::string> classNames;
  };
  struct Reporting {
    std::vector<std::string> classNames;
    bool on = true;
  };
  using Task = std::variant<Served, Reporting, RMNotification>;

  void run();
  void take(const Task &task);
  void serve(const std::string &className);
  void resync(RMRccp &rccp);
  // The resource with all its current values when it is defined (or `anew`); its row's
  // values after.
  void reportWhole(RMRccp &rccp, RMRcp &rcp, bool anew = false);
  void mark(dorv_wqt::WqtReportKind kind, const std::string &className);
  void report(const RMNotification &notification);

  RMRmcp &rmcp_;
  Sender send_;
  dorv_base::AnnotatedMutex mutex_;  // guards queue_, busy_, stopping_
  std::condition_variable changed_;
  std::deque<Task> queue_ GUARDED_BY(mutex_);
  bool busy_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  // The reporter thread's own state.
  std::set<std::string> served_;
  std::set<std::string> held_;  // classes whose resource reports are held back
  std::set<RMHandleKey> defined_;
  std::thread thread_;
};

}  // namespace dorv_rmf2v
