/*
 * Turns a received payload into a compact run of complete events in UTF-8. The evaluations that
 * own their payload first bring it to UTF-8 (evmsg_evaluate_nobuff skips this), then walk it with
 * forEachEvent and pass the kept bytes to finish, which sizes and terminates the result. One path
 * compacts inside the payload, the other copies into a growing buffer. No state outlives a call,
 * so ownership moves only through arguments and return values.
 */
#include "event_delivery/ipc/server/Evmsg.h"

#include <cstring>

#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_evmsg";
constexpr long BLOCK = 128;

// The level is tested first so that the hex text is built only when it will be traced. The text
// belongs to this function and is freed here.
void dump(const char *title, const char *bytes, long length) {
  if (!EdDiag_trace_this_level(ED_TR2, MODULE)) return;
  char *text = hexDump_str(bytes, length, 20);
  ED_TRACE(ED_TR2, MODULE, "%s @ %ld bytes\n%s", title, length, text);
  doFree(text);
}

// Visits the events of a payload in order: each ends with 0x01, the scan ends at a NUL, and
// bytes after the last 0x01 are no event. visit(offset, length) of every event.
template <class Visit>
void forEachEvent(const char *payload, long length, Visit visit) {
  // The end is fixed before the first visit, and each scan starts at or after the bytes already
  // visited. A visitor may therefore overwrite earlier bytes, as the compaction in
  // evmsg_evaluate_nobuff does.
  const long end = static_cast<long>(strnlen(payload, static_cast<size_t>(length)));
  for (long at = 0; at < end;) {
    const char *event;
    int size;
    if (!ed_scan_for_n(payload + at, 1, static_cast<int>(end - at), &event, &size)) return;
    visit(at, static_cast<long>(size));
    at += size;
  }
}

bool tooShort(long length) {
  if (length >= EVMSG_MIN_EVENT) return false;
  ED_TRACE(ED_ERR, MODULE, "rcvd event msg %d len less than min lngth %d", static_cast<int>(length), EVMSG_MIN_EVENT);
  ED_TRACE(ED_WNG, MODULE, "ignoring event");
  return true;
}

// Takes ownership of the buffer. With nothing kept it frees the buffer and returns null, so
// callers never get an empty text.
char *finish(char *buffer, long length, long *out_length) {
  *out_length = length;
  if (!length) {
    doFree(buffer);
    return nullptr;
  }
  // The extra byte holds the NUL. A payload compacted in place may have been exactly full, so the
  // terminator must not be written before this resize.
  buffer = static_cast<char *>(doRealloc(buffer, static_cast<size_t>(length) + 1));
  buffer[length] = 0;
  dump("RESULT", buffer, length);
  return buffer;
}

}  // namespace

extern "C" {

// Callers must continue with the returned pointer and the updated length, because the conversion
// frees the original. A null or empty payload comes back unchanged.
char *handle_utf8(char *payload, long *length) {
  ED_TRACE(ED_TR2, MODULE, "UTF8 interrogation");
  if (!payload || *length <= 0) return payload;
  dump("Before UTF8", payload, *length);
  if (payload[0] == EVMSG_UTF8_MARK) {
    ED_TRACE(ED_TR2, MODULE, "Removing ED_IPC_UTF8_DELIMITOR");
    // The regions overlap, hence memmove. No NUL is added, so from here on only the length marks
    // the end.
    memmove(payload, payload + 1, static_cast<size_t>(*length - 1));
    --*length;
  } else {
    ED_TRACE(ED_TR2, MODULE, "Converting to UTF8");
    // Allows three output bytes for each input byte plus two: 100 bytes get a 302-byte buffer. A
    // conversion result of zero or less becomes length 0, which the evaluations later turn into
    // null.
    const long size = 3 * *length + 2;
    auto *converted = static_cast<char *>(doMalloc(static_cast<size_t>(size)));
    long n = ors_to_utf8(ors_get_def_cs(), payload, *length, converted, size);
    doFree(payload);
    payload = converted;
    *length = n > 0 ? n : 0;
  }
  dump("After UTF8", payload, *length);
  return payload;
}

// Compacts in place and ignores the maximum. With events of 6, 3 and 7 bytes, the first stays at
// 0, the second is dropped, and the third moves from 9 to 6, giving a length of 13.
char *evmsg_evaluate_nobuff(char *payload, long length, long, long *out_length) {
  ED_TRACE(ED_TR2, MODULE, "evmsg_evaluate_nobuff");
  *out_length = 0;
  if (!payload) return nullptr;
  long kept = 0;
  forEachEvent(payload, length, [&](long at, long size) {
    dump("Parsing", payload + at, size);
    if (tooShort(size)) {
      ED_TRACE(ED_TR2, MODULE, "adjusting buffer from %d to %d for %ld bytes", static_cast<int>(at + size),
               static_cast<int>(kept), length - at - size);
      return;
    }
    // Since kept never passes at, the move goes only towards the front and cannot damage events
    // still to be scanned.
    if (kept != at) memmove(payload + kept, payload + at, static_cast<size_t>(size));
    kept += size;
  });
  return finish(payload, kept, out_length);
}

char *evmsg_evaluate(char *payload, long length, long maximum, long *out_length) {
  payload = handle_utf8(payload, &length);
  return evmsg_evaluate_nobuff(payload, length, maximum, out_length);
}

char *append_packet(char *buffer, long *used, long *capacity, const char *bytes, long length) {
  if (*used + length + 1 > *capacity) {
    // Rounds the shortfall up to whole blocks, counting one spare byte beyond the data. With 100
    // bytes used of 128 and 200 to add, 301 are needed, 173 are missing, and two blocks make the
    // capacity 384.
    const long blocks = (*used + length + 1 - *capacity + BLOCK - 1) / BLOCK;
    ED_TRACE(ED_TR2, MODULE, "Reallocating buffer adding %d blks to %ld", static_cast<int>(blocks), *capacity);
    *capacity += blocks * BLOCK;
    buffer = static_cast<char *>(buffer ? doRealloc(buffer, static_cast<size_t>(*capacity))
                                        : doMalloc(static_cast<size_t>(*capacity)));
  }
  ED_TRACE(ED_TR2, MODULE, "%s append_packet %ld bytes", "evmsg", length);
  memcpy(buffer + *used, bytes, static_cast<size_t>(length));
  *used += length;
  return buffer;
}

// Kept events are copied to a separate buffer that is allocated only when the first one is
// accepted. An event exactly as long as the maximum is kept.
char *evmsg_evaluate_wb(char *payload, long length, long maximum, long *out_length) {
  *out_length = 0;
  payload = handle_utf8(payload, &length);
  if (!payload) return nullptr;
  char *kept = nullptr;
  long used = 0, capacity = 0;
  forEachEvent(payload, length, [&](long at, long size) {
    if (tooShort(size)) return;
    if (maximum > 0 && size > maximum) {
      ED_TRACE(ED_ERR, MODULE, "rcvd event msg %d len excds mxm lngth %d", static_cast<int>(size),
               static_cast<int>(maximum));
      ED_TRACE(ED_WNG, MODULE, "ignoring event");
      return;
    }
    kept = append_packet(kept, &used, &capacity, payload + at, size);
  });
  // The payload is the source of every append, so it can be freed only after the walk.
  doFree(payload);
  return finish(kept, used, out_length);
}

// Only inspects: the payload is neither converted, changed nor freed, and sizes are measured on
// the bytes as they stand. A null payload or a maximum of zero or less gives 0.
int evmsg_evaluate_int(const char *payload, long length, long maximum, int *status) {
  int over = 0;
  if (payload && maximum > 0)
    forEachEvent(payload, length, [&](long, long size) { over |= size > maximum; });
  if (status) *status = over ? 2 : 0;
  return over;
}

}  // extern "C"
