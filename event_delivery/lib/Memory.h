#pragma once
/* Allocation wrappers of the event-integration client. Every allocation failure ends the
 * process (fatal_memory_error). A caller may give a memory lock, under which the wrappers
 * allocate, and then the dbg* wrappers also keep a list of what is allocated, for leak
 * reports. */
#include <stddef.h>

#include "event_delivery/lib/Runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

void *doMalloc(size_t size);
void *doCalloc(size_t count, size_t size);
void *doRealloc(void *pointer, size_t size);
void doFree(void *pointer);
char *doStrdup(const char *text);

void *dbgMalloc(const char *file, int line, size_t size);
void *dbgCalloc(const char *file, int line, size_t count, size_t size);
void *dbgRealloc(const char *file, int line, void *pointer, size_t size);
char *dbgStrdup(const char *file, int line, const char *text);
void dbgFree(const char *file, int line, void *pointer);

/* Writes the leak list to `path`, or to standard error for a null path. */
void _dump_mem_list(const char *path);
void _rmv_mem_list(void);
void initMemoryHandler(Lock *memory_lock);
void freeMemoryHandler(void);

/* Prints "Memory allocation failure, exiting..." and ends the process with status 1. */
void fatal_memory_error(void) __attribute__((noreturn));

#ifdef __cplusplus
}

#include <new>
#include <stdexcept>
#include <utility>

namespace event_delivery {

// A C++ object of the library; running out of memory ends the process.
template <class T, class... Args>
T *ed_new(Args &&...args) {
  T *object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) fatal_memory_error();
  return object;
}

// Runs the body of a C entry point: memory exhaustion inside the library's C++ code ends the
// process instead of leaving the entry point as an exception.
template <class Body>
decltype(auto) guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    fatal_memory_error();
  } catch (const std::length_error &) {
    fatal_memory_error();
  }
}

}  // namespace event_delivery
#endif
