/*
 * Creates the daemon's trace component on first use and writes info and error records to it.
 * traceInfo and traceError format through record, while traceText passes finished text on as it
 * is. All three get the component from ombrelTrace and drop the record when its category and level
 * are off.
 */
#include "daemon/support/OmbrelTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "daemon/support/ProcessTrace.h"
#include "platform/base/CTraceManager.h"

dorv_base::CTraceComponent *ombrelTrace() {
  static const dorv_base::TraceCategory categories[] = {{QWM_ERRORS, "Errors"}, {QWM_INFO, "Info"}};
  // It is also the process's trace component.
  static dorv_base::CTraceComponent *component = pTrace =
      dorv_base::CTraceManager::newComponent("_QWM", categories, 2);
  return component;
}

namespace {

// The longest record text and its end.
constexpr std::size_t RECORD_SPACE = 2048;

void record(unsigned category, unsigned level, const char *format, va_list args) {
  dorv_base::CTraceComponent *trace = ombrelTrace();
  // Tested before formatting, so a record that is switched off costs no vsnprintf.
  if (!trace || !trace->isOn(category, level)) return;
  char text[RECORD_SPACE];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
  trace->recordString(category, level, 0, text);
}

}  // namespace

void traceInfo(unsigned level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  record(QWM_INFO, level, format, args);
  va_end(args);
}

void traceText(unsigned level, const char *text) {
  dorv_base::CTraceComponent *trace = ombrelTrace();
  if (!trace || !trace->isOn(QWM_INFO, level)) return;
  // A text of 2047 characters still goes out whole; one of 2048 is copied and loses its last
  // character to the terminating zero.
  if (std::strlen(text) < RECORD_SPACE) {
    trace->recordString(QWM_INFO, level, 0, text);
    return;
  }
  char cut[RECORD_SPACE];
  std::memcpy(cut, text, RECORD_SPACE - 1);
  cut[RECORD_SPACE - 1] = '\0';
  trace->recordString(QWM_INFO, level, 0, cut);
}

void traceError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  record(QWM_ERRORS, 1, format, args);
  va_end(args);
}
