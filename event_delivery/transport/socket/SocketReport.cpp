// The transport report and the target list, written to the trace.
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr const char *MODULE = "ed_socket_t";
constexpr size_t REPORT_SIZE = 12288;
constexpr char DASHES[] = "-------------------------\n";

// A value other than PORT_ERROR and PORT_WAIT is reported as "UNDEFINED".
const char *optionWord(int option) {
  return option == PORT_ERROR ? "ERROR" : option == PORT_WAIT ? "WAIT" : "UNDEFINED";
}

// Appends a formatted line while the report has room.
template <class... Args>
void line(std::string &report, const char *format, Args... args) {
  // A target's text is at most TARGET_TEXT_SIZE bytes; the 64 more hold the index, brackets and
  // newline around it. snprintf cuts off what is longer.
  char text[TARGET_TEXT_SIZE + 64];
  snprintf(text, sizeof text, format, args...);
  // A line that does not fit is dropped whole, so a shorter one after it may still get in.
  if (report.size() + strlen(text) + 1 < REPORT_SIZE) report += text;
}

}  // namespace

void dump_transport_def(const socket_local_t *local) {
  // Checked first, so that no report is built when its level is not traced.
  if (!EdDiag_trace_this_level(ED_TR1, MODULE)) return;
  event_delivery::guarded([&] {
    std::string report = DASHES;
    line(report, "open                   [%i]\n", local->open);
    line(report, "current                [%i]\n", local->current);
    line(report, "mok_delivery type      [%d]\n", local->mok_delivery);
    // The pool when there is one (receive direction), else the current connection; the pointer is
    // printed as a decimal number.
    line(report, "ipch                   [%ld]\n",
         reinterpret_cast<long>(local->pool ? static_cast<void *>(local->pool) : static_cast<void *>(local->ipch)));
    line(report, "ev_count               [%ld]\n", 0L);
    report += DASHES;
    line(report, "usePortMapper          [%i]\n", local->usePortMapper);
    line(report, "max_targets            [%i]\n", local->max_targets);
    if (socket_direction(local) == TD_RECEIVE) {
      line(report, "retryInterval          [%i]\n", local->retryInterval);
      line(report, "max_receivers          [%i]\n", local->max_receivers);
      line(report, "max_connections        [%i]\n", local->max_connections);
      line(report, "max_connections_safety [%i]\n", local->max_connections_safety);
      line(report, "max_conn_queued        [%i]\n", local->max_conn_queued);
      line(report, "port_unavail_option    [%s]\n", optionWord(local->port_unavail_option));
    }
    report += DASHES;
    for (int i = 0; i < local->max_targets; ++i) {
      // The text belongs to this loop; line() copies it into the report, so it can be freed
      // straight after.
      char *text = printTarget_str(local->targets[i]);
      line(report, "[%d] %s\n", i, text);
      doFree(text);
    }
    line(report, "[%d] targets registered.\n", local->max_targets);
    ED_TRACE(ED_TR1, MODULE, "Transport report \n%s\n", report.c_str());
  });
}

// Writes one trace entry per target, so the list is not bound by REPORT_SIZE as the report is.
void print_target_list(const socket_local_t *local) {
  for (int i = 0; i < local->max_targets; ++i) {
    char *text = printTarget_str(local->targets[i]);
    ED_TRACE(ED_TR1, MODULE, "Target: %s", text);
    doFree(text);
  }
}
