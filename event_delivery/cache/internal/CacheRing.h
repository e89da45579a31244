#pragma once
// Ring arithmetic and header I/O shared by the parts of the event cache.
#include "event_delivery/cache/EventCache.h"

namespace event_delivery::cache {

inline constexpr const char *MODULE = "ed_cache";
inline constexpr char SEPARATOR = 0x01;
inline constexpr const char *HEADER_FORMAT = "maxsz: %10ld\nhead : %10ld\ntail : %10ld\n";

// An offset moved on by n bytes, going on at the ring's start after its end.
inline int ringAdvance(const event_cache &cache, long offset, long n) {
  long moved = offset + n;
  if (moved >= cache.maxsz) moved = CACHE_HEADER_SIZE + (moved - cache.maxsz);
  return static_cast<int>(moved);
}

// Bytes of events between head and tail.
inline long ringUsed(const event_cache &cache) {
  if (!cache.head) return 0;
  if (cache.head < cache.tail) return cache.tail - cache.head;
  if (cache.tail < cache.head) return (cache.maxsz - cache.head) + (cache.tail - CACHE_HEADER_SIZE);
  return cache.head == CACHE_HEADER_SIZE ? 0 : cache.maxsz - CACHE_HEADER_SIZE;
}

// Writes the header at offset 0 unless it is written already; false on an error.
bool writeHeader(event_cache &cache);
// Reads `length` ring bytes from `offset` on, across the ring's end; false on an error.
bool readRing(event_cache &cache, long offset, char *into, long length);
// Fills the read buffer from the file; the bytes added, 0 when none.
long get_events_from_source(event_cache &cache);
// Steps the head over n bytes.
int cache_step_results(event_cache &cache, long n);
// Allocates the read buffer of an open cache.
void allocateReadBuffer(event_cache &cache);

}  // namespace event_delivery::cache
