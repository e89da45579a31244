/*
 * Sends the publishing code's messages, traces and errors to the installed host, or to standard
 * output where the host lacks the means. Functions that use the host take a reference under
 * gHostLock and work on it unlocked, so a host replaced meanwhile stays alive until they finish.
 * The same lock guards the catalogue descriptor, which publisher_open_catfile must set before
 * publisher_catmsg can return catalogue texts.
 */
#include "event/publisher/PublisherSupport.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "event/publisher/PubError.h"
#include "platform/base/CTraceManager.h"
#include "platform/base/NodePath.h"

namespace {

constexpr int kMessageCount = 178;
constexpr const char *kBadIdText = "Bad message id for message set Ombrel_set";
constexpr unsigned kInfo = 1;
constexpr unsigned kPublisherTracePoint = 900;

// The host in force, replaced whole: a call holds its own reference to it, so that the
// lock is held only to take that reference and no std::function is copied per call.
std::mutex gHostLock;
std::shared_ptr<const PublisherHost> gHost = std::make_shared<const PublisherHost>();
nl_catd cv_pub_catd = reinterpret_cast<nl_catd>(-1);

std::shared_ptr<const PublisherHost> host() {
  std::lock_guard<std::mutex> guard(gHostLock);
  return gHost;
}

}  // namespace

void publisher_setHost(PublisherHost newHost) {
  auto installed = std::make_shared<const PublisherHost>(std::move(newHost));
  std::lock_guard<std::mutex> guard(gHostLock);
  gHost = std::move(installed);
}

nl_catd publisher_open_catfile() {
  const std::shared_ptr<const PublisherHost> held = host();
  const PublisherHost &h = *held;
  nl_catd catd = h.openCatalogue ? h.openCatalogue() : reinterpret_cast<nl_catd>(-1);
  std::lock_guard<std::mutex> guard(gHostLock);
  cv_pub_catd = catd;
  return catd;
}

// Both limits apply: with a textCount of 100, number 99 is the last one served, and 178 is refused
// however many texts the host has.
const char *publisher_msg(int n) {
  const std::shared_ptr<const PublisherHost> held = host();
  const PublisherHost &h = *held;
  if (n <= 0 || n >= kMessageCount || h.texts == nullptr || n >= h.textCount) return kBadIdText;
  return h.texts[n];
}

const char *publisher_catmsg(int n) {
  const char *fallback = publisher_msg(n);
  nl_catd catd;
  {
    std::lock_guard<std::mutex> guard(gHostLock);
    catd = cv_pub_catd;
  }
  // The descriptor is -1 before the first opening and after a failed one; catgets is not called
  // with it.
  if (catd == reinterpret_cast<nl_catd>(-1)) return fallback;
  return catgets(catd, 1, n, fallback);
}

// With a trace component whose Info level is off the text is dropped; standard output serves only
// when there is no component.
void publisher_trace(const char *text) {
  const std::shared_ptr<const PublisherHost> held = host();
  const PublisherHost &h = *held;
  if (h.trace != nullptr) {
    if (h.trace->isOn(kInfo, 1)) h.trace->recordf(kInfo, 1, kPublisherTracePoint, "Publisher: %s", text);
    return;
  }
  std::printf("Publisher trace: %s\n", text);
}

bool publisher_traceOn() {
  const std::shared_ptr<const PublisherHost> held = host();
  return held->trace == nullptr || held->trace->isOn(kInfo, 1);
}

// Unlike publisher_trace, this does not ask isOn before recording.
void publisher_syslog(const PubError &error) {
  const std::shared_ptr<const PublisherHost> held = host();
  const PublisherHost &h = *held;
  if (h.trace != nullptr) {
    h.trace->recordf(kInfo, 1, kPublisherTracePoint, "Publisher Error: %i %s", error.getRetCodeReason(),
                     error.getDetails().c_str());
    return;
  }
  std::printf("Publisher syslog: %d %s\n", error.getRetCodeReason(), error.getDetails().c_str());
}

// The host's writer needs sysMsgLogging to be set and to return true; otherwise just the row
// number is printed.
void publisher_sysmsg(int row, const char *file, int line, const char *version, int kind, const void *detail,
                      int length, void *) {
  const std::shared_ptr<const PublisherHost> held = host();
  const PublisherHost &h = *held;
  if (h.sysmsg && h.sysMsgLogging && h.sysMsgLogging()) {
    h.sysmsg(row, file, line, version, kind, detail, length);
    return;
  }
  std::printf("Publisher sysmsg: %d\n", row);
}

void publisher_deleteFile(const char *directory, const char *name) {
  constexpr size_t kPathLimit = 4094;
  std::string path = directory != nullptr ? directory : "";
  if (path.empty() || path.back() != '/') path += '/';
  path += name != nullptr ? name : "";
  if (path.size() > kPathLimit) return;
  const std::string resolved = dorv_base::node_path(path);
  // An empty result means that the path was refused. The result of unlink is ignored, so a file
  // that does not exist is no error.
  if (!resolved.empty()) unlink(resolved.c_str());
}

void publisher_trace_destroy() {
  dorv_base::CTraceComponent *trace;
  {
    std::lock_guard<std::mutex> guard(gHostLock);
    // The host without a trace is installed under the lock before the component is deleted, so
    // later calls no longer find it and a second call deletes nothing.
    trace = gHost->trace;
    auto without = std::make_shared<PublisherHost>(*gHost);
    without->trace = nullptr;
    gHost = std::move(without);
  }
  if (trace != nullptr) dorv_base::CTraceManager::deleteComponent(trace);
}
