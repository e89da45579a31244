#pragma once
// The daemon's trace component "_QWM" with its categories 0 "Errors" and 1 "Info".
#include "platform/base/CTraceComponent.h"

enum OmbrelTraceCategory : unsigned { QWM_ERRORS = 0, QWM_INFO = 1 };

// The component, made on first use; null when the platform cannot make it.
dorv_base::CTraceComponent *ombrelTrace();

// Trace helpers of the daemon: a formatted record in category Info at `level`, and an
// error record in category Errors at level 1.
void traceInfo(unsigned level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void traceError(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A text as it stands in category Info at `level`, cut as a formatted record is.
void traceText(unsigned level, const char *text);
