#pragma once
// The event-console module: turns each row into its event text and streams it, ended by
// 0x01, to an extpublisher that it starts when the first event needs it and again when
// one has ended, at most MAX_STARTS a minute. An event that a running extpublisher does not
// take in time is left out and counted, so that a stalled one holds the publisher up for a
// bounded time only.
#include <chrono>
#include <deque>
#include <functional>

#include "event/plugins/console/ExtPublisherChild.h"
#include "event/publisher/PubData.h"

namespace console_publisher {

struct ConsoleTiming {
  // How long one event may wait for room in extpublisher's input before it is left out.
  std::chrono::milliseconds write{1000};
  // At the end: how long extpublisher may drain, and the grace from SIGTERM to SIGKILL.
  std::chrono::milliseconds drain{5000};
  std::chrono::milliseconds grace{1000};
};

class ConsolePublisher {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr size_t MAX_EVENT = 16384;
  static constexpr int MAX_STARTS = 3;
  using Timing = ConsoleTiming;

  explicit ConsolePublisher(Launch launch, Clock clock = std::chrono::steady_clock::now, Timing timing = {});

  // 0 when the event was written, or left out (too long, or not read in time); 1 when no
  // extpublisher could take it within the starts allowed.
  int publish(const PubData::DVS_Table_Row *row);
  void destroy();

  long oversized() const { return oversized_; }
  long notRead() const { return notRead_; }
  pid_t pid() const { return child_.pid(); }

 private:
  // A running extpublisher, started when none runs and a start is allowed.
  bool ensureRunning();

  ExtPublisherChild child_;
  Clock clock_;
  Timing timing_;
  std::deque<std::chrono::steady_clock::time_point> starts_;
  long oversized_ = 0;
  long notRead_ = 0;
};

}  // namespace console_publisher
