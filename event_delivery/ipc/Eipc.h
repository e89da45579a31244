#pragma once
/* The IPC layer under the socket transport: one framed message per event over a TCP
 * connection, the handle that wraps one socket, client and server creation, accept, the
 * two-part send, the resumable receive, the process-wide poll set, and the ICMP echo that
 * checks a destination before a connect.
 *
 * Wire format of one message, every word big-endian: an 8-byte magic ("<START>>" for data,
 * "<CNTL>>>" for control), the type word, two reserved words 0, the message kind (0 data,
 * 1 end of communication), one reserved word 0, the total payload length and the first-chunk
 * length min(total, 4); then the payload. */
#include <netinet/in.h>
#include <stddef.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EIPC_HEADER_SIZE = 36, EIPC_FIRST_CHUNK = 4 };
/* Handle kinds. */
enum { EIPC_LOCAL = 0, EIPC_REMOTE = 1 };
/* Message kinds and the type words that go with them. */
enum { EIPC_DATA = 0, EIPC_END = 1 };
/* Poll directions. */
enum { EIPC_INPUT = 0, EIPC_OUTPUT = 1 };
/* A received total length above this is refused unless the handle sets a limit of its own. */
enum { EIPC_DEFAULT_RECEIVE_LIMIT = 1 << 20 };

/* Error codes, returned through the caller's error variable. */
enum {
  EIPC_EINVAL = 29,      /* invalid argument or handle */
  EIPC_EADDRINUSE = 31,  /* bind: address in use, or no port of the range list */
  EIPC_ENOMEM = 32,      /* out of memory */
  EIPC_ESYSCALL = 38,    /* a system call failed */
  EIPC_ENOSPC = 61,      /* socket creation: no space */
  EIPC_EMFILE = 66,      /* too many open files */
  EIPC_ECLOSED = 67,     /* refused, or closed by the peer */
  EIPC_EAGAIN = 68,      /* nothing now or not complete yet: call again */
  EIPC_ECORRUPT = 73     /* bad magic, a length above the limit, or a control message */
};

extern const char EIPC_DATA_MAGIC[8];
extern const char EIPC_CONTROL_MAGIC[8];

typedef struct eipc_handle {
  int fd; /* -1 when none */
  int kind;
  struct sockaddr_in *peer; /* set on accept */
  int recv_nesting;
  int non_blocking; /* accepted and server sockets are made non-blocking */
  unsigned short port; /* network order: asked for, or learned by eipc_query */
  int server;
  long receive_limit; /* largest total length received; 0: EIPC_DEFAULT_RECEIVE_LIMIT */
} eipc_handle;

/* A message being received, kept between calls while it is incomplete. */
typedef struct eipc_msg {
  char magic[8];
  unsigned type_word;
  unsigned kind;
  unsigned total;
  char *payload; /* the total length, allocated once the header is complete */
  unsigned received;
  unsigned char header[EIPC_HEADER_SIZE];
  int header_received; /* below EIPC_HEADER_SIZE while the header is incomplete */
} eipc_msg;

eipc_handle *eipc_new_handle(void);
void eipc_destroy_handle(eipc_handle *handle);
void eipc_close(eipc_handle *handle);
void eipc_shutdown(eipc_handle *handle);
int eipc_query(eipc_handle *handle, unsigned short *port, int *error);
int eipc_get_sockopts(eipc_handle *handle, int level, int option, void *value, void *length, int *error);
int eipc_set_sockopts(eipc_handle *handle, int level, int option, const void *value, int length, int *error);

/* address and port in network order. */
eipc_handle *eipc_create_remote_client(in_addr_t address, unsigned short port, int *error);
/* Binds to address (network order; INADDR_ANY for every address) and the port (network
 * order, 0: any free port, then the ports of the range-list hook when it gives one). */
eipc_handle *eipc_create_remote_server(in_addr_t address, unsigned short port, int backlog, int *error);
/* Binds the handle's socket: one port, or with port 0 and a range list the first port of
 * the list that can be bound. 0 or -1. */
int eipc_bind(eipc_handle *handle, in_addr_t address, unsigned short port, const unsigned short *ranges, int *error);
/* Waits at most 500 ms for a connection. */
eipc_handle *eipc_accept(eipc_handle *server, int *error);
eipc_handle *eipc_remote_accept(eipc_handle *server, int *error);

int eipc_send(eipc_handle *handle, const char *bytes, long length, int kind, int type_word, int *error);
/* Writes the 36-byte header of a message into header. */
void eipc_make_header(unsigned char *header, long length, int kind, int type_word);
/* One step of receiving a message into *message (made on the first call): 0 when a data
 * message is complete, else -1 with the error; 68 means call again with the same record. */
int eipc_recv_msg(eipc_handle *handle, eipc_msg **message, int *error);
void eipc_msg_free(eipc_msg *message);
/* One whole message on a blocking handle: the payload (free it with doFree), its length,
 * kind and type word. 0 or -1. */
int eipc_recv(eipc_handle *handle, char **payload, long *length, int *kind, int *type_word, int *error);
/* 1 when the peer has closed the connection or reported an error, without waiting. */
int eipc_peer_closed(eipc_handle *handle);

/* A handle that a poll over the poll set wakes on: eipc_wake makes it readable, and
 * eipc_drain_wake readable no more. */
eipc_handle *eipc_create_wake(void);
void eipc_wake(eipc_handle *wake);
void eipc_drain_wake(eipc_handle *wake);

/* The process-wide poll set. Each init takes a reference, each close gives one back. */
void eipc_input_init(void);
void eipc_input_init_close(void);
void eipc_set_input(eipc_handle *handle, int direction);
void eipc_clear_input(eipc_handle *handle, int direction);
int eipc_check_input(eipc_handle *handle, int direction);
/* Polls the whole set; a null time-out waits without limit. */
int eipc_poll(const struct timeval *timeout);
/* Polls one handle's input: 1 ready, 0 not, -1 error. */
int eipc_poll_one(eipc_handle *handle, int milliseconds);
int eipc_default_recv_poll(void);

/* ICMP echo: above 0 reachable, 0 or -1 not. */
int ed_ping(in_addr_t address, int seconds);
unsigned short in_cksum(const void *bytes, int length);
void ed_get_time(struct timeval *start);
long ed_diff_time(const struct timeval *start);

/* Entry points kept for callers of the interface; each traces that it does nothing. */
int eipc_local_accept(void);
int eipc_fd_get_set(void);
int eipc_recv_poll(void);
int eipc_default_set_input(void);
int eipc_default_clear_input(void);
int eipc_default_check_input(void);
int eipc_default_fd_get_set(void);
int eipc_cancel_accept(void);
int eipc_shutdown_hard(void);
int eipc_timed_send(void);
int eipc_timed_recv(void);
int eipc_new_remote_client_init(void);
int eipc_timed_accept(void);
int eipc_create_new_remote_client(void);
int eipc_create_new_remote_server(void);
int eipc_new_remote_server_init(void);
int eipc_create_privileged_remote_client(void);
int eipc_protocol_init(void);

#ifdef __cplusplus
}
#endif
