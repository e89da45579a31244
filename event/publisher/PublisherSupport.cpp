#include "event/publisher/PublisherSupport.h"

#include <unistd.h>

#include <cstdio>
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

std::mutex gHostLock;
PublisherHost gHost;
nl_catd cv_pub_catd = reinterpret_cast<nl_catd>(-1);

PublisherHost host() {
  std::lock_guard<std::mutex> guard(gHostLock);
  return gHost;
}

}  // namespace

void publisher_setHost(PublisherHost newHost) {
  std::lock_guard<std::mutex> guard(gHostLock);
  gHost = std::move(newHost);
}

nl_catd publisher_open_catfile() {
  PublisherHost h = host();
  nl_catd catd = h.openCatalogue ? h.openCatalogue() : reinterpret_cast<nl_catd>(-1);
  std::lock_guard<std::mutex> guard(gHostLock);
  cv_pub_catd = catd;
  return catd;
}

const char *publisher_msg(int n) {
  PublisherHost h = host();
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
  if (catd == reinterpret_cast<nl_catd>(-1)) return fallback;
  return catgets(catd, 1, n, fallback);
}

void publisher_trace(const char *text) {
  PublisherHost h = host();
  if (h.trace != nullptr) {
    if (h.trace->isOn(kInfo, 1)) h.trace->recordf(kInfo, 1, kPublisherTracePoint, "Publisher: %s", text);
    return;
  }
  std::printf("Publisher trace: %s\n", text);
}

void publisher_syslog(const PubError &error) {
  PublisherHost h = host();
  if (h.trace != nullptr) {
    h.trace->recordf(kInfo, 1, kPublisherTracePoint, "Publisher Error: %i %s", error.getRetCodeReason(),
                     error.getDetails().c_str());
    return;
  }
  std::printf("Publisher syslog: %d %s\n", error.getRetCodeReason(), error.getDetails().c_str());
}

void publisher_sysmsg(int row, const char *file, int line, const char *version, int kind, const void *detail,
                      int length, void *) {
  PublisherHost h = host();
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
  if (!resolved.empty()) unlink(resolved.c_str());
}

void publisher_trace_destroy() {
  dorv_base::CTraceComponent *trace;
  {
    std::lock_guard<std::mutex> guard(gHostLock);
    trace = gHost.trace;
    gHost.trace = nullptr;
  }
  if (trace != nullptr) dorv_base::CTraceManager::deleteComponent(trace);
}
