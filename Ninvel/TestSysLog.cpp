/*
 * Formats a line into a bounded buffer and hands it, under one mutex, to the installed sink or
 * else to syslog.
 */
#include "Ninvel/TestSysLog.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace vek_ninvel {
namespace {

std::mutex &sinkMutex() {
  static std::mutex mutex;
  return mutex;
}
TestSysLogSink &sink() {
  static TestSysLogSink installed;
  return installed;
}

}  // namespace

void testSysLog(const char *format, const std::string &name, int number) {
  char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(line, sizeof line, format, name.c_str(), number);
#pragma GCC diagnostic pop
  // The sink runs under this lock, so it must not call back into these functions; replacing it
  // waits for a running call.
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    sink()(line);
    return;
  }
  openlog("Ninveld", LOG_PID, LOG_DAEMON);
  syslog(LOG_INFO, "%s", line);
  closelog();
}

void setTestSysLogSink(TestSysLogSink installed) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(installed);
}

}  // namespace vek_ninvel
