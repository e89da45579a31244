/*
 * Writes error entries to syslog and to a log file, and formats template-based message text for
 * callers. fc_mk_syslog_msg_1 walks the raw detail bytes with the template's field list, while
 * fc_log_error_1 takes finished text and keeps the detail bytes in hexadecimal, so neither calls
 * the other. Call fc_init_1 first: it makes the log directory, which fc_log_error_1 does not
 * create. The process shares two atomics, the set-up flag and the counter that ends each entry id.
 */
#include "platform/base/FirstFailure.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/NodePath.h"

namespace {

std::atomic<bool> gInitialised{false};
std::atomic<unsigned> gSequence{0};

// A null fallback becomes "", so the result can go straight into a std::string; catgets returns
// the fallback when the message is missing.
const char *catalogue_text(nl_catd catalogue, uint32_t set, uint32_t number, const char *fallback) {
  const char *text = fallback ? fallback : "";
  if (catalogue == reinterpret_cast<nl_catd>(-1)) return text;
  return catgets(catalogue, static_cast<int>(set), static_cast<int>(number), text);
}

// The value of one detail field as text.
std::string detail_value(const fc_detail_t &field, const unsigned char *data) {
  char number[32];
  if (field.kind == FC_DETAIL_NUMBER) {
    switch (field.length) {
      case 1: return std::to_string(data[0]);
      // memcpy because a field may start at any byte offset. These widths are signed while one
      // byte is not: 0xff shows as 255, 0xffff as -1.
      case 2: { int16_t v; std::memcpy(&v, data, 2); return std::to_string(v); }
      case 4: { int32_t v; std::memcpy(&v, data, 4); return std::to_string(v); }
      case 8: { int64_t v; std::memcpy(&v, data, 8); std::snprintf(number, sizeof number, "%lld", static_cast<long long>(v)); return number; }
      default: break;  // other widths are shown as their text
    }
  }
  // Text may fill its field without a terminating zero, so the search stops at the field length.
  const void *end = std::memchr(data, '\0', field.length);
  size_t n = end ? static_cast<size_t>(static_cast<const unsigned char *>(end) - data) : field.length;
  return std::string(reinterpret_cast<const char *>(data), n);
}

std::string one_line(const char *text) {
  std::string line;
  for (const char *p = text; *p; ++p) line += (*p == '\n' || *p == '\r') ? ' ' : *p;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

extern "C" {

int fc_init_1(int /*options*/) {
  std::error_code failure;
  std::filesystem::create_directories(std::filesystem::path(dorv_base::node_path(FC_ERROR_LOG_PATH)).parent_path(),
                                      failure);
  // The flag stays unset on failure, so a later call can still report FC_OK.
  if (failure) return failure.value();
  return gInitialised.exchange(true) ? FC_ALREADY_INITIALISED : FC_OK;
}

int fc_mk_syslog_msg_1(const fc_template_t *tmpl, const void *detail, size_t detail_length, char *buffer,
                       size_t buffer_size, nl_catd catalogue) {
  if (!tmpl || !buffer || buffer_size == 0) return FC_BAD_ARGUMENT;
  std::string text = catalogue_text(catalogue, tmpl->set, tmpl->msg_number, tmpl->description);
  const auto *data = static_cast<const unsigned char *>(detail);
  size_t offset = 0;
  for (uint32_t k = 0; data && tmpl->details && k < tmpl->detail_count; ++k) {
    const fc_detail_t &field = tmpl->details[k];
    // Stops instead of skipping, since later offsets depend on this field. With lengths 4, 8 and 4
    // and 10 bytes of data, the second would end at 12, so only the first is shown.
    if (field.length == 0 || offset + field.length > detail_length) break;
    if (k == 0 && !text.empty() && text.back() != ' ') text += ' ';
    text += catalogue_text(catalogue, field.set, field.msg_number, field.default_label);
    text += detail_value(field, data + offset);
    offset += field.length;
  }
  size_t n = std::min(text.size(), buffer_size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return FC_OK;
}

int fc_log_error_1(const char *component, const char *product, const char *file, const char *version, int line,
                   int /*options*/, int entry_kind, uint32_t template_id, const void *detail, size_t detail_length,
                   char *ffdc_id, const char *text) {
  if (!component || !text) return FC_BAD_ARGUMENT;
  const time_t now = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(dorv_base::processClock().now()));
  char id[FC_ID_SIZE];
  // The counter separates entries of one process within a second: the first entry of process 4321,
  // with no product, gets an id such as DORV-1700000000-4321-1.
  std::snprintf(id, sizeof id, "%.16s-%lld-%ld-%u", product ? product : "DORV", static_cast<long long>(now),
                static_cast<long>(getpid()), gSequence.fetch_add(1) + 1);
  if (ffdc_id) std::memcpy(ffdc_id, id, sizeof id);

  const std::string message = one_line(text);
  syslog((entry_kind == 2 ? LOG_INFO : LOG_ERR) | LOG_USER, "%s %s: %s", id, component, message.c_str());

  struct tm parts {};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
  char head[512];
  std::snprintf(head, sizeof head, "%s %s %s %s kind=%d template=%u %s:%d version=%s ", stamp, id,
                product ? product : "-", component, entry_kind, template_id, file ? file : "-", line,
                version ? version : "-");
  std::string entry = head + message;
  if (detail && detail_length > 0) {
    entry += " detail=";
    char hex[3];
    for (size_t k = 0; k < detail_length; ++k) {
      std::snprintf(hex, sizeof hex, "%02x", static_cast<const unsigned char *>(detail)[k]);
      entry += hex;
    }
  }
  entry += '\n';

  const std::string path = dorv_base::node_path(FC_ERROR_LOG_PATH);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return errno;
  // The entry goes out in one write on an O_APPEND descriptor, so it lands at the current end of
  // the file even when other processes log too.
  ssize_t written = ::write(fd, entry.data(), entry.size());
  // A short write counts as EIO. errno is read here because close could change it.
  int rc = written == static_cast<ssize_t>(entry.size()) ? FC_OK : (written < 0 ? errno : EIO);
  ::close(fd);
  return rc;
}

}  // extern "C"
