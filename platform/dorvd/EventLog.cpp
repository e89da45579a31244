/*
 * Appends lines stamped with UTC time to a log file and passes each finished line to the listener,
 * if one is set.
 */
#include "platform/dorvd/internal/EventLog.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace dorv_hub {

// Mode "a" keeps earlier entries, and "e" closes the descriptor on exec so that started programs
// do not inherit it.
EventLog::EventLog(const std::string &path) : file_(std::fopen(path.c_str(), "ae")) {
  if (!file_) throw std::runtime_error("cannot open log " + path);
}

EventLog::~EventLog() { std::fclose(file_); }

void EventLog::write(const std::string &text) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part below one second: 1234567 ms gives 567.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  std::string line = stamp + text;
  std::fprintf(file_, "%s\n", line.c_str());
  std::fflush(file_);
  if (listener_) listener_(line);
}

}  // namespace dorv_hub
