/*
 * Keeps the current sink in one global pointer that is not owned here, and passes each prefixed
 * line on to it.
 */
#include "engine/binder/BinderTrace.h"

#include <cstdio>

namespace zelbind {

namespace {
BinderTraceSink *g_sink = nullptr;
}

void setBinderTraceSink(BinderTraceSink *sink) { g_sink = sink; }
BinderTraceSink *binderTraceSink() { return g_sink; }

void recordBindHistory(std::string_view text) {
  if (!g_sink) return;
  std::string line = "BINDER: ";
  line += text;
  g_sink->record(line);
}

std::string to_hex8(long value) {
  char buffer[24];
  // The mask keeps the low 32 bits where long is wider, so -1 prints as FFFFFFFF.
  std::snprintf(buffer, sizeof buffer, "%08lX", static_cast<unsigned long>(value) & 0xFFFFFFFFUL);
  return buffer;
}

}  // namespace zelbind
