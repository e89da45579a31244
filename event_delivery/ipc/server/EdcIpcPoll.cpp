// Poll interests and readiness over the connections of a pool.
#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

constexpr const char *MODULE = "ed_c_ipc";

// Calls visit on every record of the pool, or on those that match a value.
template <class Visit>
void forEachRecord(EDC_pool *pool, Visit visit, void *match = nullptr, bool matching = false) {
  // The iterator is given back only after the last record, so a visit must not leave by an
  // exception.
  EDC_pool_iterator *iterator = EDC_init_pool_browse(pool);
  while (auto *record = static_cast<EDC_IPC_record *>(matching ? EDC_pool_browse_next_match(iterator, match)
                                                               : EDC_pool_browse_next(iterator)))
    visit(record);
  EDC_free_pool_iterator(iterator);
}

// With neither interest left, the poll set drops the socket's entry and the results of the last
// poll with it.
void clearBoth(EDC_IPC_record *record) {
  eipc_clear_input(record->handle, EIPC_INPUT);
  eipc_clear_input(record->handle, EIPC_OUTPUT);
}

}  // namespace

extern "C" {

// Brings the poll set in line with the record's flags. It can be repeated freely: a socket already
// waiting for input keeps its entry and its last results.
void EDC_set_input(EDC_IPC_record *record) {
  if (!record) return;
  eipc_clear_input(record->handle, EIPC_OUTPUT);
  if (record->flags & EDC_NO_INPUT) {
    eipc_clear_input(record->handle, EIPC_INPUT);
  } else {
    eipc_set_input(record->handle, EIPC_INPUT);
  }
}

void EDC_set_ipc_input(EDC_pool *pool) { forEachRecord(pool, EDC_set_input); }

// Unlike EDC_set_ipc_input, this asks for input even on records flagged EDC_NO_INPUT.
void EDC_IPC_set_all_poll_flags(EDC_pool *pool) {
  ED_TRACE(ED_TR2, MODULE, "Setting poll flags on all channels");
  forEachRecord(pool, [](EDC_IPC_record *record) {
    // Input is set before output is cleared, so the entry never runs out of interests and is not
    // removed in between.
    eipc_set_input(record->handle, EIPC_INPUT);
    eipc_clear_input(record->handle, EIPC_OUTPUT);
  });
  ED_TRACE(ED_TR2, MODULE, "Setting poll flags on all channels succeeded");
}

void EDC_IPC_clear_all_poll_flags(EDC_pool *pool) {
  ED_TRACE(ED_TR2, MODULE, "Clearing poll flags on all channels");
  forEachRecord(pool, clearBoth);
  ED_TRACE(ED_TR2, MODULE, "Clearing poll flags on all channels succeeded");
}

void EDC_IPC_clear_all_poll_flags_match(EDC_pool *pool, void *value) {
  ED_TRACE(ED_TR2, MODULE, "Clearing poll flags on all channels");
  forEachRecord(pool, clearBoth, value, true);
  ED_TRACE(ED_TR2, MODULE, "Clearing poll flags on all channels succeeded");
}

void EDC_IPC_set_poll_rcv_event(EDC_IPC_record *record) {
  ED_TRACE(ED_TR2, MODULE, "Set polling flag for receive on Reception");
  if (record) eipc_set_input(record->handle, EIPC_INPUT);
}

void EDC_IPC_clear_poll_rcv_event(EDC_IPC_record *record) {
  ED_TRACE(ED_TR2, MODULE, "Clear polling flag for receive on Reception");
  if (record) eipc_clear_input(record->handle, EIPC_INPUT);
}

// Looks at the results of the last poll and does not poll itself. A hangup or a socket error
// counts as input too, so that a receive follows and finds it.
int EDC_IPC_check_input(EDC_IPC_record *record) { return record ? eipc_check_input(record->handle, EIPC_INPUT) : 0; }

int EDC_IPC_timedIsReady(const struct timeval *timeout, EDC_pool *pool) {
  // Needed before each poll, because a receive clears the interests of the records it visits;
  // without it those connections would no longer be watched.
  EDC_set_ipc_input(pool);
  int ready = eipc_poll(timeout);
  ED_TRACE(ED_TR2, MODULE, "EDC_IPC_timedIsReady %d", ready);
  return ready;
}

// Such flags remain because a receive marks all readable records but stops at the first one that
// yields events.
int EDC_IPC_any_ready(EDC_pool *pool) {
  bool flagged = false;
  forEachRecord(pool, [&](EDC_IPC_record *record) { flagged |= (record->flags & EDC_READY) != 0; });
  return flagged;
}

int EDC_IPC_timedIsReady_q(const struct timeval *timeout, EDC_pool *pool) {
  // Records still flagged are served before any waiting, and the result is then 1 however many
  // there are.
  return EDC_IPC_any_ready(pool) ? 1 : EDC_IPC_timedIsReady(timeout, pool);
}

int EDC_IPC_isready(EDC_pool *pool) {
  const struct timeval half = {0, 500000};
  return EDC_IPC_timedIsReady(&half, pool);
}

// The lock covers only the walk over the pool. Holding it during the poll would keep another
// thread that needs it, such as one admitting a connection, waiting for the whole timeout. The
// poll uses a copy of the entries, so a connection added meanwhile is not watched until the next
// call.
int EDC_IPC_mtIsReady(Lock *lock, const struct timeval *timeout, EDC_pool *pool) {
  ED_TRACE(ED_TR2, MODULE, "mtIsReady()");
  takeLock(lock);
  EDC_set_ipc_input(pool);
  releaseLock(lock);
  int ready = eipc_poll(timeout);
  ED_TRACE(ED_TR2, MODULE, "Returning %d", ready);
  return ready;
}

}  // extern "C"
