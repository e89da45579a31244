#include <new>

#include "grindle/stream/ZelStream.h"

// The library writes no trace of its own; a handler only keeps what it was made with.
struct zel_traceHandler {
  int channel;
  int level;
  int debugFlags;
  int mode;
};

zel_traceHandler *zel_createTraceHandler(int channel, int level, int debugFlags, int mode) {
  return new (std::nothrow) zel_traceHandler{channel, level, debugFlags, mode};
}

void zel_deleteTraceHandler(zel_traceHandler *handler) { delete handler; }

std::size_t zel_traceHandlerHeapBytes(const zel_traceHandler *handler) {
  return handler ? zel_heapBlockBytes(sizeof(zel_traceHandler)) : 0;
}
