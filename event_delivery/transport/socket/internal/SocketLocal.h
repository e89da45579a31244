#pragma once
// The socket transport's own record of a transport object, its receivers, and the functions
// its parts share: configuration and targets, connections and sends, reception.
#include <stdio.h>

#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/transport/Transport.h"
#include "event_delivery/transport/socket/SocketTarget.h"

enum { SOCKET_CONNECTIONLESS = 0, SOCKET_CONNECTION_ORIENTED = 1 };
enum { PORT_WAIT = 1, PORT_ERROR = 2 };
enum { RECEIVER_PROGRAM = 100033077 };

// What a pooled connection knows of where it came from.
struct socket_private_t {
  int target_index;
  Transport *transport;
};

struct receiver_t {
  int target_index;
  eipc_handle *server; /* read and cleared atomically: its accept thread ends once it is empty */
  EDC_accept_args accept_args;
  socket_private_t private_record;
  int use_portmapper;
  char *pm_name;
  long pm_number;
  long pm_version;
  long registered_version, registered_program;
  int max_queue;
  int accepting; /* an accept thread runs until it signals accept_args.ended */
};

struct socket_local_t {
  char *connection_name;
  int open;
  int initialised;
  int usePortMapper;
  long poll_seconds, poll_microseconds;
  int max_targets;
  int allocated_targets;
  int port_unavail_option;
  Target_t **targets;
  int mok_delivery;
  eipc_handle *ipch; /* send direction: the current connection */
  EDC_pool *pool;    /* receive direction: the connections accepted */
  int receive_retry_count;
  int retryInterval;
  int current;
  int max_event_size;
  long receive_limit; /* largest message accepted from a peer */
  Transport *transport;
  receiver_t **receivers;
  int max_receivers;
  int max_connections;
  int max_connections_safety;
  int max_conn_queued;
  Lock *lock;
  eipc_handle *wake; /* receive direction: wakes the receive's poll for a new connection */
  long connections_made;
};

socket_local_t *socket_local(TransportInfo *info);
mok_handle *socket_handle(const socket_local_t *local);
int socket_direction(const socket_local_t *local);

// Configuration and targets.
int socket_configure(socket_local_t *local, TransportInfo *info);
int ed_socket_targets(socket_local_t *local, const char *location, int port);
int establish_targets(socket_local_t *local, const char *location, int port);
void alloc_targets(socket_local_t *local, int count);
int check_validity(Target_t *target, int direction);
void destroy_targets(socket_local_t *local);
void dump_transport_def(const socket_local_t *local);
void print_target_list(const socket_local_t *local);

// Connections and sending.
int get_connection(socket_local_t *local, int index);
int get_connection_n(socket_local_t *local, int index);
int replaceConnection(socket_local_t *local, int index);
void close_connection(socket_local_t *local);
int ping_destination(socket_local_t *local, const Target_t *target);
int socket_put(socket_local_t *local, const char *bytes, long length);

// Reception.
int reset_receivers(socket_local_t *local);
int start_receiver_servers(socket_local_t *local);
int recvr_start_wait(socket_local_t *local);
void stop_receiver_servers(socket_local_t *local);
void destroy_receiver_servers(socket_local_t *local);
int socket_receive(socket_local_t *local, TransportInfo *info, TransportData *data);
int socket_open(socket_local_t *local);
