#pragma once
// dorvd's log of what happens in the cluster (daemon starts, exits and restarts, node and
// partition changes, refused connections). Each line goes to "dorvd.log" in the home with
// a time stamp, and to the listener, which passes it on to watching clients.
#include <cstdio>
#include <functional>
#include <string>

namespace dorv_hub {

class EventLog {
 public:
  // Appends to the file at path; throws std::runtime_error when it cannot be opened.
  explicit EventLog(const std::string &path);
  ~EventLog();
  EventLog(const EventLog &) = delete;
  EventLog &operator=(const EventLog &) = delete;

  void write(const std::string &text);
  void setListener(std::function<void(const std::string &line)> listener) {
    listener_ = std::move(listener);
  }

 private:
  std::FILE *file_;
  std::function<void(const std::string &)> listener_;
};

}  // namespace dorv_hub
