/*
 * Delivers text lines to one of two targets, chosen once in open(): a hub connection when the
 * environment names a socket, else an append-only file. The members keep the choice, since fd_
 * stays negative in hub mode and write() branches on it. A lost hub connection is rebuilt inside
 * write() from the socket, node and program names that open() stored.
 */
#include "event/plugins/wqt/WqtEventLog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/NodePath.h"
#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"

namespace wqt_publisher {

namespace {

std::string environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string WqtEventLog::filePath() {
  return dorv_base::node_path(std::string("/var/zv/log/mc/") + program_invocation_short_name + "/WQTPublisher.log");
}

std::unique_ptr<WqtEventLog> WqtEventLog::open() {
  std::unique_ptr<WqtEventLog> log(new WqtEventLog);
  log->socket_ = environment(dorv_hub::HUB_SOCKET_ENV);
  if (!log->socket_.empty()) {
    log->node_ = environment(dorv_hub::NODE_NAME_ENV);
    log->program_ = environment(dorv_hub::PROGRAM_ENV);
    if (log->program_.empty()) log->program_ = program_invocation_short_name;
    return log->connect() ? std::move(log) : nullptr;
  }
  const std::string path = filePath();
  // A failure here needs no report of its own: without the folder the open below fails and the
  // caller gets null.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  log->fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  return log->fd_ >= 0 ? std::move(log) : nullptr;
}

WqtEventLog::~WqtEventLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool WqtEventLog::connect() {
  try {
    hub_ = dorv_hub::HubClient::connectAsClient(socket_, node_, program_);
    return true;
  } catch (const dorv_hub::HubError &) {
    hub_.reset();
    return false;
  }
}

bool WqtEventLog::write(const std::string &line) {
  if (fd_ >= 0) {
    const std::string record = line + "\n";
    // A short write counts as a failure too.
    return ::write(fd_, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  }
  // When the held connection is broken, the first pass drops it and the second connects anew; a
  // failed connect ends the loop at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (hub_ == nullptr && !connect()) return false;
    try {
      hub_->notify(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_NOTE, dorv_hub::WireWriter().str(line).take());
      return true;
    } catch (const dorv_hub::HubError &) {
      hub_.reset();  // dorvd may have restarted: one new connection
    }
  }
  return false;
}

}  // namespace wqt_publisher
