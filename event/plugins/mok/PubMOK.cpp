/*
 * Delivers queue items through the event client. init() loads the configuration and creates the
 * send handle, publish() puts and frees one item at a time, and destroy() waits for the client's
 * cache before it gives the handle up. A null handle_ marks the state before init() and after
 * destroy().
 */
#include "event/plugins/mok/PubMOK.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "event/plugins/mok/MokClient.h"
#include "event/publisher/PubError.h"
#include "event/publisher/PublisherSupport.h"

namespace {

constexpr int kConfigurationProblem = 24;  // OMBREL_3174_503_ER
constexpr int kConfigurationMissing = 25;  // OMBREL_3174_504_ER
constexpr long kFlushPollMilliseconds = 20;

int flushWaitSeconds() {
  const char *value = mok_agent_getenv(PubMOK::FLUSH_WAIT_KEY);
  if (value == nullptr) return PubMOK::DEFAULT_FLUSH_WAIT;
  char *end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  // The whole text must be a number from 0 to 3600: "30" is taken, while "30s", "-1" and "3601"
  // give the default. With 0 the cache is checked once without waiting.
  if (end == value || *end != '\0' || seconds < 0 || seconds > 3600) return PubMOK::DEFAULT_FLUSH_WAIT;
  return static_cast<int>(seconds);
}

}  // namespace

PubMOK::PubMOK(const char *configuration, const char *name)
    : configuration_(configuration != nullptr ? configuration : DEFAULT_CONFIGURATION),
      name_(name != nullptr ? name : "") {}

PubMOK::~PubMOK() { destroy(); }

// Does not return, so init() can go on after each check without an else.
void PubMOK::fail(int row, const std::string &details) {
  publisher_sysmsg(row, __FILE__, __LINE__, "1.0", 1, details.c_str(), static_cast<int>(details.size()), nullptr);
  throw PubError(row, details);
}

void PubMOK::init() {
  // Must come first, because the client functions are weak references and may be null.
  if (!mokClientPresent()) fail(kConfigurationProblem, "PubMOK::init() this process carries no event client");
  if (mok_agent_init(configuration_.c_str()) != 0)
    fail(kConfigurationMissing, "PubMOK::init() the adapter configuration " + configuration_ + " cannot be used");
  // No path: the handle copies the process-wide configuration and reads no default file.
  // Connection mode 2 lets the key ConnectionMode decide.
  handle_ = mok_create_handle_c(nullptr, nullptr, 0, 0, 2, 0);
  if (handle_ == nullptr)
    fail(kConfigurationProblem, "PubMOK::init() no send handle for " + name_ + ", mok_errno " + std::to_string(mok_errno));
  publisher_trace(("PubMOK::init() send handle of " + name_ + " from " + configuration_).c_str());
}

void PubMOK::publish(void *item) {
  // Takes ownership, so the item is freed on delivery and on failure alike; a failed event is
  // counted, not retried.
  const std::unique_ptr<char, decltype(&std::free)> event(static_cast<char *>(item), &std::free);
  const int result = handle_ != nullptr ? mok_put_event(handle_, event.get()) : -1;
  if (result >= 0) return;
  ++failedPuts_;
  publisher_trace(("PubMOK::publish() event not delivered: " + std::to_string(result) + ", mok_errno " +
                   std::to_string(mok_errno))
                      .c_str());
}

void PubMOK::discard(void *item) { std::free(item); }

void PubMOK::destroy() {
  // Makes a second call harmless, as when the destructor follows an explicit destroy(), and keeps
  // the client functions uncalled where init() failed.
  if (handle_ == nullptr) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(flushWaitSeconds());
  while (mok_flushing_cache(handle_) != 0 && std::chrono::steady_clock::now() < deadline)
    ed_sleep(0, kFlushPollMilliseconds);
  mok_destroy_handle(handle_);
  handle_ = nullptr;
  publisher_trace(("PubMOK::destroy() handle of " + name_ + " destroyed, " + std::to_string(failedPuts_) +
                   " events not delivered")
                      .c_str());
}
