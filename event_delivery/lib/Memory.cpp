/*
 * Wraps the C allocator so that a failed allocation ends the process, and optionally tracks live
 * blocks for leak reports. The do* functions allocate under the caller's memory lock; the dbg*
 * functions call them and then update a list guarded by a separate leak lock. Tracking runs
 * between initMemoryHandler and freeMemoryHandler, and outside that span the dbg* functions still
 * allocate and free.
 */
#include "event_delivery/lib/Memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>

namespace {

// The file name is kept as a pointer, not copied, so it must outlive the entry, as a string
// literal does.
struct LeakEntry {
  void *address;
  const char *file;
  int line;
  size_t size;
  char time[9];  // "%H:%M:%S"
};

Lock *gMemoryLock = nullptr;
// Also serves as the tracking switch: while it is set, gLeaks points to a list.
Lock *gLeakLock = nullptr;
std::list<LeakEntry> *gLeaks = nullptr;

// Holds the memory lock, when there is one, and keeps errno across the release.
class MemoryGuard {
 public:
  MemoryGuard() { takeLock(gMemoryLock); }
  ~MemoryGuard() {
    int saved = errno;
    releaseLock(gMemoryLock);
    errno = saved;
  }
};

// A null result with size 0 is let through as a legitimate empty request.
void *checked(void *pointer, size_t size) {
  if (!pointer && size) fatal_memory_error();
  return pointer;
}

void record(void *address, const char *file, int line, size_t size) {
  if (!gLeakLock || !address) return;
  takeLock(gLeakLock);
  LeakEntry entry{address, file, line, size, {}};
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(entry.time, sizeof entry.time, "%H:%M:%S", &local);
  event_delivery::guarded([&] { gLeaks->push_back(entry); });
  releaseLock(gLeakLock);
}

// Removes one entry at most; an address allocated before tracking began is simply not found.
void forget(void *address) {
  if (!gLeakLock || !address) return;
  takeLock(gLeakLock);
  for (auto it = gLeaks->begin(); it != gLeaks->end(); ++it)
    if (it->address == address) {
      gLeaks->erase(it);
      break;
    }
  releaseLock(gLeakLock);
}

}  // namespace

extern "C" {

void fatal_memory_error(void) {
  fputs("Memory allocation failure, exiting...\n", stderr);
  exit(1);
}

void *doMalloc(size_t size) {
  if (!size) return nullptr;
  MemoryGuard guard;
  return checked(malloc(size), size);
}

void *doCalloc(size_t count, size_t size) {
  if (!count || !size) return nullptr;
  MemoryGuard guard;
  return checked(calloc(count, size), count * size);
}

// Unlike realloc, a null pointer does not allocate and a zero size does not free: both return
// null, and the caller still owns the old block.
void *doRealloc(void *pointer, size_t size) {
  if (!pointer || !size) return nullptr;
  MemoryGuard guard;
  return checked(realloc(pointer, size), size);
}

void doFree(void *pointer) {
  if (!pointer) return;
  MemoryGuard guard;
  free(pointer);
}

char *doStrdup(const char *text) {
  if (!text) return nullptr;
  MemoryGuard guard;
  // The size of 1 makes a null result fatal even for an empty text, which still needs a byte for
  // its terminator.
  return static_cast<char *>(checked(strdup(text), 1));
}

void *dbgMalloc(const char *file, int line, size_t size) {
  void *pointer = doMalloc(size);
  record(pointer, file, line, size);
  return pointer;
}

void *dbgCalloc(const char *file, int line, size_t count, size_t size) {
  void *pointer = doCalloc(count, size);
  record(pointer, file, line, count * size);
  return pointer;
}

void *dbgRealloc(const char *file, int line, void *pointer, size_t size) {
  void *moved = doRealloc(pointer, size);
  // A null result means the old block was left alone, so its entry has to stay.
  if (moved) {
    forget(pointer);
    record(moved, file, line, size);
  }
  return moved;
}

char *dbgStrdup(const char *file, int line, const char *text) {
  char *copy = doStrdup(text);
  if (copy) record(copy, file, line, strlen(copy) + 1);
  return copy;
}

void dbgFree(const char *, int, void *pointer) {
  // The entry goes first: once freed, the address could be reused and recorded by another thread,
  // and forget would then remove the new entry.
  forget(pointer);
  doFree(pointer);
}

void _dump_mem_list(const char *path) {
  FILE *out = path ? fopen(path, "w") : stderr;
  if (!out) return;
  unsigned long total = 0;
  fprintf(out, "%8s %8s %6s %5s %s\n", "all.time", "mem. ptr", "bytes", "line ", "file");
  if (gLeakLock) {
    takeLock(gLeakLock);
    for (const LeakEntry &entry : *gLeaks) {
      fprintf(out, "%s %p %6d %05d %s\n", entry.time, entry.address, static_cast<int>(entry.size), entry.line,
              entry.file);
      total += entry.size;
    }
    releaseLock(gLeakLock);
  }
  fprintf(out, "\n%lu bytes leaked\n\n", total);
  fputs("all.time: time of allocation\nmem. ptr: address\nbytes:    size\nline:     source line\n"
        "file:     source file\n",
        out);
  if (path) fclose(out);
}

// Empties the list only; the blocks themselves stay allocated.
void _rmv_mem_list(void) {
  if (!gLeakLock) return;
  takeLock(gLeakLock);
  gLeaks->clear();
  releaseLock(gLeakLock);
}

// A repeated call swaps the memory lock but keeps the existing leak list.
void initMemoryHandler(Lock *memory_lock) {
  gMemoryLock = memory_lock;
  if (!gLeakLock) {
    gLeaks = event_delivery::ed_new<std::list<LeakEntry>>();
    gLeakLock = createLock("leak list lock");
  }
}

// Drops the records without freeing the blocks they describe. No other thread may be inside a dbg*
// call, since the lock itself is destroyed.
void freeMemoryHandler(void) {
  gMemoryLock = nullptr;
  if (gLeakLock) {
    destroyLock(gLeakLock);
    gLeakLock = nullptr;
    delete gLeaks;
    gLeaks = nullptr;
  }
}

}  // extern "C"
