// Receiving from the connections of a pool. A connection's socket is non-blocking: a receive
// reads what is there, and a message that is not complete yet waits in its record for the
// next time the poll reports the connection ready.
#include <chrono>

#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "platform/base/Clock.h"

namespace {

constexpr const char *MODULE = "ed_c_ipc";

// Milliseconds on a monotonic clock, fit only for differences between two calls, as for the age of
// a partial message.
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(dorv_base::processClock().monotonic().time_since_epoch())
      .count();
}

// Whether a reception channel has more input now; a client channel always goes on.
bool keep_spooling(EDC_IPC_record *record) {
  // Going on is harmless here: with nothing left to read, the non-blocking receive reports
  // EIPC_EAGAIN and ends the loop.
  if (record->channel_type == EDC_CLIENT) return true;
  ED_TRACE(ED_TR2, MODULE, "Setting input FDs and polling...");
  return eipc_poll_one(record->handle, 0) > 0;
}

// Reads up to EDC_MAX_MESSAGES messages; the first data message with a payload is evaluated
// and ends the reading.
char *receive_data(EDC_IPC_record *record, int *status, int *error, long *length) {
  ED_TRACE(ED_TR2, MODULE, "receive_data");
  char *events = nullptr;
  bool evaluated = false;
  // The limit keeps one busy connection from holding up the others. A status other than
  // EDC_RECV_OK on entry means nothing is read.
  for (int n = 0; n < EDC_MAX_MESSAGES && *status == EDC_RECV_OK && !evaluated; ++n) {
    ED_TRACE(ED_TR2, MODULE, "Reading IPC...");
    int rc = eipc_recv_msg(record->handle, &record->in_progress, error);
    eipc_msg *message = record->in_progress;
    ED_TRACE(ED_TR2, MODULE, "\tGot %d bytes (ret = %d, error = %d)", message ? static_cast<int>(message->received) : 0,
             rc, rc ? *error : 0);
    if (rc != 0) {
      // EIPC_EAGAIN only means that the rest has not arrived, so the partial message stays in the
      // record and the status stays EDC_RECV_OK.
      if (*error != EIPC_EAGAIN) {
        *status = EDC_RECV_FAILED;
      } else if (message->header_received && !record->started_ms) {
        // Set once per message, so that later pieces don't extend the time: a peer sending a byte
        // now and then still runs into the limit.
        record->started_ms = nowMs();
      }
      break;
    }
    // The complete message leaves the record before it is used. The next receive then starts a new
    // one, and a shutdown of the record can't free this one a second time.
    record->in_progress = nullptr;
    record->started_ms = 0;
    if (message->kind == EIPC_DATA && message->total) {
      ED_TRACE(ED_TR2, MODULE, "calling EDC_MSG_recv");
      events = EDC_MSG_recv(record, message->payload, message->total, length);
      // EDC_MSG_recv has taken over the payload; clearing the pointer keeps eipc_msg_free from
      // releasing it too.
      message->payload = nullptr;
      evaluated = true;
    } else if (message->kind == EIPC_END) {
      *status = EDC_RECV_END;
    }
    eipc_msg_free(message);
    // Reached after messages that gave nothing to evaluate, such as data without a payload, which
    // are skipped.
    if (*status == EDC_RECV_OK && !evaluated && !keep_spooling(record)) break;
  }
  // This is traced but is no failure: the status stays EDC_RECV_OK, and recvFrom moves on to the
  // next record.
  if (evaluated && !events) {
    ED_TRACE(ED_TR1, MODULE, *length ? "NULL package with data size" : "package with NO data size");
  }
  return events;
}

char *recvFrom(EDC_pool *pool, void *match, bool matching, long *length) {
  ED_TRACE(ED_TR2, MODULE, "EDC_IPC_recv");
  *length = 0;
  // A first pass saves the poll's results as flags on all records, matching or not. The second
  // pass stops at the first events, and the flags let the remaining records be served by later
  // calls without another poll.
  EDC_pool_iterator *iterator = EDC_init_pool_browse(pool);
  while (auto *record = static_cast<EDC_IPC_record *>(EDC_pool_browse_next(iterator)))
    if (!(record->flags & EDC_NO_INPUT) && eipc_check_input(record->handle, EIPC_INPUT)) record->flags |= EDC_READY;
  EDC_free_pool_iterator(iterator);
  ED_TRACE(ED_TR2, MODULE, "HANDLE COUNT %d", EDC_get_pool_count(pool));
  char *events = nullptr;
  iterator = EDC_init_pool_browse(pool);
  while (!events) {
    auto *record = static_cast<EDC_IPC_record *>(matching ? EDC_pool_browse_next_match(iterator, match)
                                                          : EDC_pool_browse_next(iterator));
    if (!record) break;
    int status = EDC_RECV_OK, error = 0;
    events = EDC_IPC_recv_one(record, 0, &status, &error, length);
    // Either callback may shut the connection down and free the record, so the record is not used
    // after this.
    if (status == EDC_RECV_END) EDC_MSG_recv_end(pool, record);
    if (status == EDC_RECV_FAILED) EDC_MSG_recv_err(pool, record, error);
  }
  EDC_free_pool_iterator(iterator);
  ED_TRACE(ED_TR2, MODULE, "EDC_IPC_recv returning");
  if (events) ED_TRACE(ED_TR2, MODULE, "EDC_IPC_recv Returning package [%s]", events);
  return events;
}

}  // namespace

extern "C" {

// The caller sets *status to EDC_RECV_OK beforehand, as it is written only on an end or a failure.
// A null result with that status means not ready, incomplete or without events. keep_interests
// spares only a record found not ready; after a read the interests are cleared in any case.
char *EDC_IPC_recv_one(EDC_IPC_record *record, int keep_interests, int *status, int *error, long *length) {
  ED_TRACE(ED_TR2, MODULE, "EDC_IPC_recv_one");
  *length = 0;
  if (!(record->flags & EDC_READY)) {
    // Must be read before the interests are cleared, since clearing the last one removes the entry
    // that holds the result.
    bool ready = !(record->flags & EDC_NO_INPUT) && eipc_check_input(record->handle, EIPC_INPUT);
    if (!keep_interests) {
      ED_TRACE(ED_TR2, MODULE, ">>>>>>>> Clearing flags ipc_clear_input");
      eipc_clear_input(record->handle, EIPC_INPUT);
      eipc_clear_input(record->handle, EIPC_OUTPUT);
    }
    if (!ready) return nullptr;
  }
  ED_TRACE(ED_TR2, MODULE, "Receiving data on channel %c of type = %c", record->own_type, record->channel_type);
  char *events = receive_data(record, status, error, length);
  // Cleared even if input is left in the socket: the next poll reports it again once the interests
  // are set anew.
  record->flags &= ~EDC_READY;
  eipc_clear_input(record->handle, EIPC_INPUT);
  eipc_clear_input(record->handle, EIPC_OUTPUT);
  ED_TRACE(ED_TR2, MODULE, "EDC_IPC_recv_one returning");
  if (events) ED_TRACE(ED_TR2, MODULE, "[%ld][%s]", *length, events);
  return events;
}

char *EDC_IPC_recv(EDC_pool *pool, long, long, long *length) { return recvFrom(pool, nullptr, false, length); }

char *EDC_IPC_recv_wch(EDC_pool *pool, void *match_value, long *length) {
  return recvFrom(pool, match_value, true, length);
}

// Works only on the times noted by receive_data, without reading, so it has to be called regularly
// for the limit to take effect.
int EDC_IPC_end_stalled(EDC_pool *pool) {
  const long long now = nowMs();
  int ended = 0;
  EDC_pool_iterator *iterator = EDC_init_pool_browse(pool);
  while (auto *record = static_cast<EDC_IPC_record *>(EDC_pool_browse_next(iterator))) {
    // A time of 0 means no message is pending. One begun at 10000 is left alone at 14999, a
    // difference of 4999, and ended at 15000.
    if (!record->started_ms || now - record->started_ms < EDC_STALL_SECONDS * 1000LL) continue;
    ED_TRACE(ED_WNG, MODULE, "message incomplete for %d seconds", EDC_STALL_SECONDS);
    // The stall is passed on as a closed connection, so it takes the same path as a broken one.
    EDC_MSG_recv_err(pool, record, EIPC_ECLOSED);
    ++ended;
  }
  EDC_free_pool_iterator(iterator);
  return ended;
}

}  // extern "C"
