/*
 * Turns a row into its text, ends it with 0x01 and writes it to the child, starting the child
 * first when none runs. The loop in publish() goes round again only after a child has ended, and
 * ensureRunning() bounds it by refusing further starts.
 */
#include "event/plugins/console/ConsolePublisher.h"

#include <string>

#include "event/plugins/console/ConsoleEventText.h"
#include "event/publisher/PublisherSupport.h"

namespace console_publisher {

ConsolePublisher::ConsolePublisher(Launch launch, Clock clock, Timing timing)
    : child_(std::move(launch)), clock_(std::move(clock)), timing_(timing) {}

bool ConsolePublisher::ensureRunning() {
  if (child_.running()) return true;
  const auto now = clock_();
  while (!starts_.empty() && now - starts_.front() >= std::chrono::minutes(1)) starts_.pop_front();
  // Starts at 0 s, 10 s and 20 s fill the list; a fourth is refused until 60 s, when the first
  // drops out. A failed start counts too, as it is entered before the attempt.
  if (static_cast<int>(starts_.size()) >= MAX_STARTS) {
    publisher_trace("ConsolePublisher: extpublisher ended too often; no new start within a minute");
    return false;
  }
  starts_.push_back(now);
  std::string why;
  if (!child_.start(&why)) {
    publisher_trace(("ConsolePublisher: extpublisher not started: " + why).c_str());
    return false;
  }
  publisher_trace(("ConsolePublisher: extpublisher started, process " + std::to_string(child_.pid())).c_str());
  return true;
}

int ConsolePublisher::publish(const PubData::DVS_Table_Row *row) {
  std::string text = consoleEventText(row);
  // Measured without the separator, so 16384 bytes still pass and 16385 are written.
  if (text.size() > MAX_EVENT) {
    ++oversized_;
    publisher_trace(("ConsolePublisher: event of " + std::to_string(text.size()) + " bytes not sent (" +
                     std::to_string(oversized_) + " so far)").c_str());
    return 0;
  }
  text.push_back('\x01');
  while (ensureRunning()) {
    switch (child_.write(text, timing_.write)) {
      case ExtPublisherChild::Written::ALL:
        return 0;
      case ExtPublisherChild::Written::NO_ROOM:
        // Traces the first event left out, then the 1000th, the 2000th and so on.
        if (notRead_++ == 0 || notRead_ % 1000 == 0)
          publisher_trace(("ConsolePublisher: extpublisher does not read; events left out: " +
                           std::to_string(notRead_)).c_str());
        return 0;
      case ExtPublisherChild::Written::ENDED:
        // This one is reaped, and the next start takes the event.
        publisher_trace("ConsolePublisher: extpublisher has ended");
        child_.kill();
        break;
    }
  }
  return 1;
}

void ConsolePublisher::destroy() { child_.stop(timing_.drain, timing_.grace); }

}  // namespace console_publisher
