/*
 * Sets up and tears down a pool of connection records together with a use of the process-wide poll
 * set, creates listening servers, and carries each connection from its entry into the pool to its
 * shutdown. EDC_IPC_init_safe must come first, as it fills the pool slot that the other calls work
 * on. EDC_IPC_POOL_add_eipc_handle then ties a handle to a record, and EDC_IPC_shutdown undoes
 * this in a fixed order: poll interests, handle, partial message, private data, pool element. Ids
 * come from one atomic counter shared by all pools.
 */
#include "event_delivery/ipc/server/EdcIpc.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <cstring>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_c_ipc";
constexpr char EDC_IPC_END_MSG[] = "";

// Each pool creation sets this back to 1, so an id tells records apart only among those added
// since then.
std::atomic<long> gNextId{1};

// The pool calls this for its matching browse. A record without a match callback of its own
// matches nothing, so it is passed over there.
int matchRecord(void *element, void *value) {
  auto *record = static_cast<EDC_IPC_record *>(element);
  return record->match ? record->match(record, value) : 0;
}

EDC_pool *EDC_IPC_POOL_init(int maximum, int percent) {
  gNextId = 1;
  EDC_pool *pool = EDC_init_pool_safe(sizeof(EDC_IPC_record), maximum, percent);
  if (pool) EDC_set_pool_match(pool, matchRecord);
  ED_TRACE(ED_TR1, MODULE, "Initialization IPC pool %s", pool ? "succeeded" : "failed");
  return pool;
}

const char *channelName(char type) { return type == EDC_CLIENT ? "Client" : type == EDC_RECEPTION ? "Reception" : "???"; }

}  // namespace

extern "C" {

int EDC_IPC_init(EDC_pool **slot) { return EDC_IPC_init_safe(slot, 0, 50); }

int EDC_IPC_init_safe(EDC_pool **slot, int maximum, int percent) {
  ED_TRACE(ED_TR1, MODULE, "Initialize IPC module");
  if (!slot || !(*slot = EDC_IPC_POOL_init(maximum, percent))) {
    ED_TRACE(ED_ERR, MODULE, "Initialize IPC module failed");
    return -1;
  }
  // Taken only once the pool exists, so a failed initialization leaves no use of the poll set to
  // give back.
  eipc_input_init();
  ED_TRACE(ED_TR1, MODULE, "Initialize IPC module succeeded");
  return 0;
}

// Emptying the slot makes a second call return -1 before it reaches the poll set, whose use count
// must drop once for each initialization.
int EDC_IPC_uninit(EDC_pool **slot) {
  ED_TRACE(ED_TR1, MODULE, "unInitialize IPC module");
  if (!slot || !*slot) {
    ED_TRACE(ED_WNG, MODULE, "unInitialize IPC module failed");
    return -1;
  }
  eipc_input_init_close();
  EDC_destroy_pool(*slot);
  *slot = nullptr;
  ED_TRACE(ED_TR1, MODULE, "unInitialize IPC module succeeded");
  return 0;
}

// Gives back a use of the poll set without touching a pool. When the last use goes, the entries of
// all sockets are dropped.
void EDC_IPC_close(void) {
  ED_TRACE(ED_TR1, MODULE, "EDC_IPC_close()");
  eipc_input_init_close();
}

// The result is that of setting the option; reading it back serves the trace alone. The error
// pointer must be valid, as the failure trace reads through it.
int set_ipc_flags(eipc_handle *handle, int *error) {
  if (!handle) return -1;
  int on = 1;
  int rc = eipc_set_sockopts(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on, error);
  int flag = 0;
  socklen_t size = sizeof flag;
  if (eipc_get_sockopts(handle, IPPROTO_TCP, TCP_NODELAY, &flag, &size, error) != 0) {
    ED_TRACE(ED_WNG, MODULE, "ipc_get_sockopts() failed: can't set TCP_NODELAY");
    ED_TRACE(ED_WNG, MODULE, "ipc_get_sockopts() (rc = %d, flag = %d, errno = %d", rc, flag, *error);
  } else {
    ED_TRACE(ED_TR2, MODULE, "\tNagle algorithm disabled");
  }
  return rc;
}

// On failure *port is set to 0 as well, so a caller that wants to try the same port again has to
// keep its own copy.
eipc_handle *EDC_IPC_create_server(in_addr_t address, unsigned short *port, int backlog) {
  int error = 0;
  eipc_handle *server = eipc_create_remote_server(address, htons(*port), backlog, &error);
  if (!server) {
    if (*port) {
      ED_TRACE(ED_ERR, MODULE, "Could not create IPC server on port %d (error %d)", *port, error);
    } else {
      ED_TRACE(ED_ERR, MODULE, "Could not get a port to create IPC server");
    }
    *port = 0;
    return nullptr;
  }
  // With port 0 the system chose the number, so it is asked for here and turned from network into
  // host order. A server whose port can't be found out is destroyed, since no client could be told
  // where to connect.
  if (!*port) {
    unsigned short bound = 0;
    if (eipc_query(server, &bound, &error) != 0) {
      ED_TRACE(ED_ERR, MODULE, "Unable to query allocated port (error %d)", error);
      eipc_destroy_handle(server);
      *port = 0;
      return nullptr;
    }
    *port = ntohs(bound);
  }
  // The result is ignored: a server that keeps the default TCP delay still works.
  set_ipc_flags(server, &error);
  return server;
}

void EDC_IPC_destroy_server(eipc_handle *server) { eipc_destroy_handle(server); }

// When no element can be had, the handle is left open and still belongs to the caller, which is
// why the accept thread destroys it in that case. Once a record is returned, EDC_IPC_shutdown
// destroys the handle with it.
EDC_IPC_record *EDC_IPC_POOL_add_eipc_handle(EDC_pool *pool, eipc_handle *handle, char channel_type, long value) {
  auto *record = static_cast<EDC_IPC_record *>(EDC_alloc_pool_elt(pool));
  if (!record) {
    ED_TRACE(ED_ERR, MODULE, "Creation of new IPC pool element failed");
    return nullptr;
  }
  record->own_type = 'I';
  record->second_type = 'I';
  record->handle = handle;
  record->channel_type = channel_type;
  record->id = gNextId++;
  record->value = value;
  record->max_event_size = EDC_DEFAULT_EVENT_SIZE;
  int error = 0;
  set_ipc_flags(handle, &error);
  ED_TRACE(ED_TR2, MODULE, "Creation of new IPC pool element succeeded");
  return record;
}

// The record stays in the pool and keeps its handle, so EDC_IPC_shutdown is still needed to
// release both.
void EDC_IPC_shutdown_only(EDC_IPC_record *record) {
  if (!record) return;
  ED_TRACE(ED_TR1, MODULE, "Shutdown only communication with %c ...", record->channel_type);
  eipc_clear_input(record->handle, EIPC_INPUT);
  eipc_shutdown(record->handle);
  ED_TRACE(ED_TR1, MODULE, "Shutdown Only succeeded");
}

void EDC_IPC_shutdown(EDC_pool *pool, EDC_IPC_record *record) {
  if (!record) return;
  ED_TRACE(ED_TR1, MODULE, "Shutdown communication with %c ...", record->channel_type);
  // The poll set finds entries by socket number, so both interests go while the handle still has
  // its number. Otherwise a new socket given the same number would start with the old interests
  // and results.
  eipc_clear_input(record->handle, EIPC_INPUT);
  eipc_clear_input(record->handle, EIPC_OUTPUT);
  eipc_shutdown(record->handle);
  ED_TRACE(ED_TR2, MODULE, "\tDestroying IPC connection");
  eipc_destroy_handle(record->handle);
  record->handle = nullptr;
  eipc_msg_free(record->in_progress);
  // The handle and the partial message are already gone when the destructor runs; it can still use
  // the record's id and private data, but must not send or receive.
  record->in_progress = nullptr;
  ED_TRACE(ED_TR2, MODULE, "Freeing IPC handle  private data");
  if (record->destructor) {
    ED_TRACE(ED_TR2, MODULE, "call private data destruction");
    record->destructor(record);
  }
  ED_TRACE(ED_TR2, MODULE, "Freeing IPC handle %d", static_cast<int>(record->id));
  EDC_free_pool_elt(pool, record);
  ED_TRACE(ED_TR2, MODULE, "Call safety signal");
  // Comes after the element is freed, so that an accept thread waiting at the pool's limit finds
  // room when it looks again.
  EDC_pool_safety_signal(pool);
  ED_TRACE(ED_TR1, MODULE, "Shutdown communication succeeded");
}

// Each record is freed while the browse is under way, so this relies on the iterator getting past
// an element that was freed after being returned.
void EDC_IPC_shutdown_all(EDC_pool *pool) {
  ED_TRACE(ED_WNG, MODULE, "Shutdown all connected channels ...");
  EDC_pool_iterator *iterator = EDC_init_pool_browse(pool);
  while (auto *record = static_cast<EDC_IPC_record *>(EDC_pool_browse_next(iterator))) EDC_IPC_shutdown(pool, record);
  EDC_free_pool_iterator(iterator);
  ED_TRACE(ED_WNG, MODULE, "Shutdown all connected channels succeeded");
}

int EDC_IPC_set_type(void) {
  ED_TRACE(ED_WNG, MODULE, "EDC_IPC_set_type not implemented!");
  return 0;
}

int EDC_IPC_lowest_version(void) { return 9999; }

// Only a closed connection counts as success. If the peer sends a message instead, it is traced
// and freed and the result is 1, as for a failed send or receive.
int EDC_IPC_req_shutdown(eipc_handle *handle) {
  int error = 0;
  if (eipc_send(handle, EDC_IPC_END_MSG, static_cast<long>(strlen(EDC_IPC_END_MSG)), EIPC_END, EIPC_END, &error) != 0) {
    ED_TRACE(ED_ERR, MODULE, "ERROR %d: could not send data", error);
    return 1;
  }
  char *payload = nullptr;
  long length = 0;
  int kind = 0, type = 0;
  if (eipc_recv(handle, &payload, &length, &kind, &type, &error) != 0) {
    if (error == EIPC_ECLOSED) return 0;
    ED_TRACE(ED_ERR, MODULE, "ERROR %d: communication ends with this error", error);
    return 1;
  }
  ED_TRACE(ED_WNG, MODULE, "WARNING: received something from server");
  EDC_IPC_print_recv_packet(EDC_CLIENT, payload, length, 1);
  doFree(payload);
  return 1;
}

void EDC_IPC_print_recv_packet(char channel_type, const char *bytes, long size, int reading) {
  // The level is tested first to spare copying the whole message when it would not be traced.
  if (!bytes || !EdDiag_trace_this_level(ED_TR2, MODULE)) return;
  std::string shown(bytes, static_cast<size_t>(size));
  // The control bytes 1, 2 and 5 are shown as |, ~ and #, in the copy only: an a, a byte 5 and a b
  // appear as a#b.
  for (char &c : shown) c = c == 0x02 ? '~' : c == 0x01 ? '|' : c == 0x05 ? '#' : c;
  if (reading) {
    ED_TRACE(ED_TR2, MODULE, "Reading %d bytes from %s : %s", static_cast<int>(size), channelName(channel_type),
             shown.c_str());
  } else {
    ED_TRACE(ED_TR2, MODULE, "Writing %d bytes to %s : %s", static_cast<int>(size), channelName(channel_type),
             shown.c_str());
  }
}

void EDC_IPC_POOL_print(EDC_IPC_record *record) {
  if (record) ED_TRACE(ED_TR1, MODULE, "Connected channel of type %c to %c", record->own_type, record->channel_type);
}

}  // extern "C"
