#pragma once
/* The IPC server layer: a pool of connection records, the listening servers, poll interests
 * and readiness over the pool, the receive of framed messages from ready connections with
 * their evaluation into events, the shutdown of connections, and the accept thread that puts
 * new connections into the pool.
 *
 * Reception reads only what a poll reported ready: a connection's socket is non-blocking and
 * a message that is not complete yet stays with its record until more arrives. A message not
 * complete within EDC_STALL_SECONDS ends its connection. */
#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/ipc/server/Pool.h"
#include "event_delivery/lib/Runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { EDC_MAX_MESSAGES = 30, EDC_STALL_SECONDS = 5, EDC_DEFAULT_EVENT_SIZE = 4096 };
/* Channel types. */
enum { EDC_RECEPTION = 'E', EDC_CLIENT = 'C' };
/* Record flags. */
enum { EDC_NO_INPUT = 0x1, EDC_READY = 0x2 };
/* Receive statuses. */
enum { EDC_RECV_OK = 0, EDC_RECV_END = 1, EDC_RECV_FAILED = 2 };

typedef struct EDC_IPC_record EDC_IPC_record;
typedef void (*EDC_private_destructor)(EDC_IPC_record *record);
typedef int (*EDC_match_callback)(EDC_IPC_record *record, void *value);
typedef void (*EDC_connection_made)(EDC_IPC_record *record);

struct EDC_IPC_record {
  char own_type; /* 'I' */
  eipc_handle *handle;
  char channel_type;
  char second_type; /* 'I' */
  long id;
  long value;
  int flags;
  void *private_data;
  EDC_private_destructor destructor;
  EDC_match_callback match;
  long max_event_size;  /* for the evaluation of what arrives */
  eipc_msg *in_progress; /* the message being received */
  long long started_ms;  /* when its first bytes came, on the process clock */
};

/* What an accept thread is given. The server slot is read and cleared atomically: the thread
 * ends once it is empty. */
typedef struct EDC_accept_args {
  EDC_pool *pool;
  eipc_handle **server_slot;
  Lock *lock;
  EDC_connection_made connection_made;
  EDC_match_callback match;
  long value;
  char channel_type;
  void *private_data;
  Condition *ended; /* signalled when the thread ends */
  eipc_handle *wake; /* woken after each new connection, so that a poll in progress sees it */
} EDC_accept_args;

int EDC_IPC_init(EDC_pool **slot);
int EDC_IPC_init_safe(EDC_pool **slot, int maximum, int percent);
int EDC_IPC_uninit(EDC_pool **slot);
void EDC_IPC_close(void);

/* A listening server bound to address (network order) and *port (host order; 0: any free
 * port, whose number comes back in *port). */
eipc_handle *EDC_IPC_create_server(in_addr_t address, unsigned short *port, int backlog);
void EDC_IPC_destroy_server(eipc_handle *server);
EDC_IPC_record *EDC_IPC_POOL_add_eipc_handle(EDC_pool *pool, eipc_handle *handle, char channel_type, long value);
int set_ipc_flags(eipc_handle *handle, int *error);

void EDC_IPC_shutdown_only(EDC_IPC_record *record);
void EDC_IPC_shutdown(EDC_pool *pool, EDC_IPC_record *record);
void EDC_IPC_shutdown_all(EDC_pool *pool);

void EDC_set_input(EDC_IPC_record *record);
void EDC_set_ipc_input(EDC_pool *pool);
void EDC_IPC_set_all_poll_flags(EDC_pool *pool);
void EDC_IPC_clear_all_poll_flags(EDC_pool *pool);
void EDC_IPC_clear_all_poll_flags_match(EDC_pool *pool, void *value);
void EDC_IPC_set_poll_rcv_event(EDC_IPC_record *record);
void EDC_IPC_clear_poll_rcv_event(EDC_IPC_record *record);
int EDC_IPC_check_input(EDC_IPC_record *record);
int EDC_IPC_set_type(void);
int EDC_IPC_lowest_version(void);

/* 1 when some connection is still flagged ready by an earlier poll. */
int EDC_IPC_any_ready(EDC_pool *pool);
int EDC_IPC_timedIsReady_q(const struct timeval *timeout, EDC_pool *pool);
int EDC_IPC_timedIsReady(const struct timeval *timeout, EDC_pool *pool);
int EDC_IPC_isready(EDC_pool *pool);
int EDC_IPC_mtIsReady(Lock *lock, const struct timeval *timeout, EDC_pool *pool);

/* The events of the first ready connection that yields some (free them with doFree), their
 * length in *length; null when none. Broken and ended connections are shut down. */
char *EDC_IPC_recv(EDC_pool *pool, long value, long unused, long *length);
char *EDC_IPC_recv_wch(EDC_pool *pool, void *match_value, long *length);
char *EDC_IPC_recv_one(EDC_IPC_record *record, int keep_interests, int *status, int *error, long *length);
/* Ends the connections whose message has not been completed within EDC_STALL_SECONDS. */
int EDC_IPC_end_stalled(EDC_pool *pool);
/* Asks the peer to end the communication and waits for its answer: 0 when it closed. */
int EDC_IPC_req_shutdown(eipc_handle *handle);

void EDC_IPC_print_recv_packet(char channel_type, const char *bytes, long size, int reading);
void EDC_IPC_POOL_print(EDC_IPC_record *record);

/* The accept thread's body; argument is an EDC_accept_args. */
void *EdcIpcAcceptThread(void *argument);

/* Message callbacks. */
char *EDC_MSG_recv(EDC_IPC_record *record, char *payload, long length, long *out_length);
void EDC_MSG_recv_end(EDC_pool *pool, EDC_IPC_record *record);
void EDC_MSG_recv_err(EDC_pool *pool, EDC_IPC_record *record, int error);
int EDC_process_recv(const char *payload, long length, long maximum, int *status);

#ifdef __cplusplus
}
#endif
