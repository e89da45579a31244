/*
 * Takes an event from the application, filters it, converts it to UTF-8, gives it a uniform ending
 * and hands it to state correlation or the event manager. mok_put_event first refuses handles that
 * receive, then universal_mok_put_event_l runs the steps in that order. Events put during a flush
 * skip the preparation and go straight to delivery.
 */
#include <cstring>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Correlation.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"
#include "event_delivery/transport/TransportController.h"

namespace {

constexpr const char *MODULE = "ed_agent_comm";
constexpr char ENDING[] = ";END\n\x01";
constexpr long ENDING_LENGTH = 6;

// Where ";END" begins within the last 6 bytes (anywhere in a text of at most 5), or -1.
long endMark(const char *text, long length) {
  long from = length > 5 ? length - ENDING_LENGTH : 0;
  for (long at = from < 0 ? 0 : from; at + 4 <= length; ++at)
    if (memcmp(text + at, ";END", 4) == 0) return at;
  return -1;
}

}  // namespace

extern "C" {

// Returns a new block for the caller to free, or null when the text is empty or already ends
// correctly. "a;b", "a;b;" and "a;b;END\n" all become "a;b" plus the 6 ending bytes, 9 in total.
char *mok_normalize_msg(const char *text, long length, long *normalised_length) {
  if (!text || length <= 0) return nullptr;
  if (length >= ENDING_LENGTH && memcmp(text + length - ENDING_LENGTH, ENDING, ENDING_LENGTH) == 0) return nullptr;
  // Room for the longest case, a full 6-byte ending, plus the terminator.
  auto *out = static_cast<char *>(doMalloc(length + 7 + 1));
  memcpy(out, text, length);
  long end;
  long mark = endMark(text, length);
  if (mark >= 0) {
    ED_TRACE(ED_TR2, MODULE, "found ;END");
    // At most two bytes can follow the mark, and the last two bytes of the ending overwrite them.
    memcpy(out + mark, ENDING, ENDING_LENGTH);
    end = mark + ENDING_LENGTH;
  } else if (text[length - 1] == ';') {
    // The text already supplies the semicolon, so only the other 5 bytes are added.
    memcpy(out + length, ENDING + 1, ENDING_LENGTH - 1);
    end = length + ENDING_LENGTH - 1;
  } else {
    memcpy(out + length, ENDING, ENDING_LENGTH);
    end = length + ENDING_LENGTH;
  }
  out[end] = 0;
  if (normalised_length) *normalised_length = end;
  return out;
}

int universal_mok_put_event_l(mok_handle *handle, const char *event, long length) {
  if (!handle) {
    ED_TRACE(ED_ERR, MODULE, "mok_put_event null mok handle");
    return -1;
  }
  if (handle->config->event_max_size && length > handle->config->event_max_size) {
    ED_TRACE(ED_ERR, MODULE, "evnt sbmssn lngth %ld is grtr thn mxm sz allwd %ld", length,
             static_cast<long>(handle->config->event_max_size));
    return -1;
  }
  if (!handle->em) {
    ED_TRACE(ED_ERR, MODULE, "mok_put_event null event manager");
    return -2;
  }
  if (!event) return -1;
  const bool flushing = handle->in_flush_events;
  // A filtered event returns 0, so it does not look like an error to the caller.
  if (!flushing && common_filter_event_l(handle, event, length, FILTER_SUBMISSION) == 1) return 0;
  char *converted = nullptr, *normalised = nullptr;
  const char *text = event;
  if (!flushing && !handle->no_utf8_conversion) {
    converted = mok_to_utf8_l(event, length, handle->local_cs, &length);
    text = converted;
  }
  if (!flushing) {
    // On null the length is left untouched and still fits the current text.
    normalised = mok_normalize_msg(text, length, &length);
    if (normalised) text = normalised;
  }
  int result;
  if (length <= 0) {
    ED_TRACE(ED_WNG, MODULE, "zero length message is discarded");
    result = -1;
  } else if (handle->use_state_correlation) {
    // With correlation on, the event manager's put is not called here, and success returns the
    // length of the prepared text.
    result = correlate_event(handle, text) ? static_cast<int>(length) : -1;
    if (result < 0) ED_TRACE(ED_ERR, MODULE, "Correlation could not process the event: return error to appl");
  } else {
    ED_TRACE(ED_TR1, MODULE, "process event. len [%d]", static_cast<int>(length));
    int rc = handle->em->put(handle, text, static_cast<int>(length));
    result = rc >= 0 ? rc : -1;
  }
  // text may point into either buffer, so both must live until delivery returns; a put that keeps
  // the text needs its own copy.
  doFree(normalised);
  doFree(converted);
  return result;
}

// A put on a handle whose current transport receives is refused.
int mok_put_event(mok_handle *handle, char *event) {
  if (TC_current_delivery_type(handle) == TD_RECEIVE) return -1;
  return universal_mok_put_event_l(handle, event, event ? static_cast<long>(strlen(event)) : 0);
}

int mok_put_event_l(mok_handle *handle, char *event) { return mok_put_event(handle, event); }

}  // extern "C"
