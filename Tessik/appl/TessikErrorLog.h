#pragma once
// The error-log entries of the application and service-IP resource manager: eight
// templates, each with one 80-byte detail field (an application's name, or what a service
// IP did), written under the component "Tessik" and the product "DORV". Tests install a sink
// that receives the entries instead of the node's error log.
#include <cstddef>
#include <functional>
#include <string>

namespace vek_tessik {

enum TessikLogRow : unsigned {
  LOG_COMMAND_TIMEOUT = 0,
  LOG_MONITOR_TIMEOUT = 1,
  LOG_HEALTH_TIMEOUT = 2,
  LOG_MONITOR_FAIL = 3,
  LOG_IP_ONLINE = 4,
  LOG_IP_ONLINE_FAIL = 5,
  LOG_IP_OFFLINE = 6,
  LOG_IP_OFFLINE_FAIL = 7,
};
inline constexpr unsigned TESSIK_LOG_ROWS = 8;
// Bytes of a template's one detail field.
inline constexpr size_t TESSIK_LOG_DETAIL_SIZE = 80;

// The label of a template row ("TESSIK_MONITOR_TIMEOUT"); "" for a row out of range.
const char *logRowLabel(unsigned row);

// Formats the system-log text of the row with the detail data and writes the entry.
// `entryKind` is passed on to the error log (1 for applications, 2 for service IPs).
void log_error(unsigned row, const char *file, int line, const char *version, int entryKind, const void *detail,
               size_t detailLength, int options);
// The same with the resource's name as the detail field (cut to the field's size).
void logResourceError(unsigned row, const char *file, int line, const std::string &name);
// An entry of a service IP (rows 4 to 7): the detail field holds the text (an address, or an
// address, a blank and the alias).
void logServiceIpEvent(unsigned row, const char *file, int line, const std::string &text);

// Takes the entries in place of the error log (row and formatted text); an empty sink
// restores the error log.
using TessikLogSink = std::function<void(unsigned row, const std::string &text)>;
void setTessikLogSink(TessikLogSink sink);

}  // namespace vek_tessik
