#pragma once
// The consumer of extpublisher's queue: delivers each event through one send handle of the
// event-integration client, made from the adapter configuration (a client configuration
// file, whose keys decide the transports, the cache and the filters).
#include <string>

#include "event/publisher/PubPublisher.h"

struct mok_handle;

class PubMOK : public PubPublisher {
 public:
  // The default adapter configuration, a system path under the node root.
  static constexpr const char *DEFAULT_CONFIGURATION = "/etc/Ostrel/mok/adapter.conf";
  // The key of the adapter configuration that bounds, in seconds, the wait at the end for a
  // cache to empty while a connection is available; 3 when absent or not a number.
  static constexpr const char *FLUSH_WAIT_KEY = "ExitFlushWait";
  static constexpr int DEFAULT_FLUSH_WAIT = 3;

  PubMOK(const char *configuration, const char *name);
  ~PubMOK() override;
  PubMOK(const PubMOK &) = delete;
  PubMOK &operator=(const PubMOK &) = delete;

  // Reads the configuration as the process-wide client configuration and creates the send
  // handle: PubError 25 when the file cannot be used, 24 when no handle is made.
  void init() override;
  // Puts one event (a malloc'ed text, freed here). A failed put is traced and counted.
  void publish(void *item) override;
  // Frees an event that is not published.
  void discard(void *item) override;
  // Lets the handle's cache drain for at most the configured time, then destroys the handle.
  void destroy() override;

  long failedPuts() const { return failedPuts_; }

 private:
  // Writes the error-log entry of `row` and throws it as PubError.
  [[noreturn]] void fail(int row, const std::string &details);

  std::string configuration_;
  std::string name_;
  mok_handle *handle_ = nullptr;
  long failedPuts_ = 0;
};
