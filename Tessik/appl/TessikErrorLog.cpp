/*
 * Turns a row number and a detail text into an error-log entry. logResourceError and
 * logServiceIpEvent differ only in the entry kind they give to logText, which builds the
 * fixed-size detail field and calls log_error. There the row selects a template, the system-log
 * text is formatted from the message catalogue, and the entry goes either to an installed sink or
 * to the node's error log. The sink is the one piece of changeable shared state, and sinkMutex
 * guards it.
 */
#include "Tessik/appl/TessikErrorLog.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/Catalogue.h"
#include "platform/base/FirstFailure.h"

namespace vek_tessik {
namespace {

const char *const kCatalogue = "VEK.Tessik.cat";
// Set of the error-log texts in the catalogue.
constexpr uint32_t LOG_SET = 2;
// The size of the formatted system-log text.
constexpr size_t LOG_TEXT_SIZE = 946;

const fc_detail_t kResourceName[] = {{TESSIK_LOG_DETAIL_SIZE, LOG_SET, 1, "Resource name", FC_DETAIL_TEXT}};
const fc_detail_t kServiceIp[] = {{TESSIK_LOG_DETAIL_SIZE, LOG_SET, 2, "VEK.ServiceIP", FC_DETAIL_TEXT}};

// Indexed by TessikLogRow, so the order must follow that enum. The first number is the template
// id, which differs from the row: LOG_MONITOR_FAIL is row 3 and is logged under id 11.
const fc_template_t fc_errtbl_Tessik[TESSIK_LOG_ROWS] = {
    {2, "TESSIK_COMMAND_TIMEOUT", LOG_SET, 3, "VEK.Application start/stop command timed out.", 1, kResourceName},
    {5, "TESSIK_MONITOR_TIMEOUT", LOG_SET, 4, "VEK.Application monitor command timed out.", 1, kResourceName},
    {8, "TESSIK_HEALTH_TIMEOUT", LOG_SET, 5, "VEK.Application health command timed out.", 1, kResourceName},
    {11, "TESSIK_MONITOR_FAIL", LOG_SET, 6, "VEK.Application could not run the monitor command.", 1, kResourceName},
    {15, "TESSIK_IPONLINE", LOG_SET, 7, "VEK.ServiceIP assigned address on device.", 1, kServiceIp},
    {18, "TESSIK_IPONLINEFAIL", LOG_SET, 8, "VEK.ServiceIP failed to set address on device.", 1, kServiceIp},
    {21, "TESSIK_IPOFFLINE", LOG_SET, 9, "VEK.ServiceIP removed address.", 1, kServiceIp},
    {24, "TESSIK_IPOFFLINEFAIL", LOG_SET, 10, "VEK.ServiceIP failed to remove address.", 1, kServiceIp},
};

std::mutex sinkMutex;
TessikLogSink logSink;

}  // namespace

const char *logRowLabel(unsigned row) { return row < TESSIK_LOG_ROWS ? fc_errtbl_Tessik[row].label : ""; }

void setTessikLogSink(TessikLogSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  logSink = std::move(sink);
}

void log_error(unsigned row, const char *file, int line, const char *version, int entryKind, const void *detail,
               size_t detailLength, int options) {
  // A row past the table is dropped without an entry, before it can index the templates.
  if (row >= TESSIK_LOG_ROWS) return;
  const fc_template_t &entry = fc_errtbl_Tessik[row];
  char text[LOG_TEXT_SIZE];
  nl_catd catalogue = dorv_base::catalogueOpen(kCatalogue);
  fc_mk_syslog_msg_1(&entry, detail, detailLength, text, sizeof text, catalogue);
  // catopen reports failure as -1, not null, and such a descriptor must not be closed.
  if (catalogue != reinterpret_cast<nl_catd>(-1)) catclose(catalogue);
  {
    // The lock is held while the sink runs, so a sink must not log or install another sink itself:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (logSink) {
      logSink(row, text);
      return;
    }
  }
  fc_log_error_1("Tessik", "DORV", file, version, line, options, entryKind, entry.template_id, detail, detailLength,
                 nullptr, text);
}

namespace {

// The entry kinds passed on to the error log.
constexpr int ENTRY_APPLICATION = 1, ENTRY_SERVICE_IP = 2;

void logText(unsigned row, const char *file, int line, const std::string &text, int entryKind) {
  // The zeroed field and the limit of 79 copied bytes keep a terminating zero: a name of 100
  // characters is logged as its first 79.
  char detail[TESSIK_LOG_DETAIL_SIZE] = {};
  std::memcpy(detail, text.data(), std::min(text.size(), sizeof detail - 1));
  log_error(row, file, line, "1.0", entryKind, detail, sizeof detail, 0);
}

}  // namespace

void logResourceError(unsigned row, const char *file, int line, const std::string &name) {
  logText(row, file, line, name, ENTRY_APPLICATION);
}

void logServiceIpEvent(unsigned row, const char *file, int line, const std::string &text) {
  logText(row, file, line, text, ENTRY_SERVICE_IP);
}

}  // namespace vek_tessik
