#pragma once
/* The transport controller of a handle: its transports in the order of TransportList, each
 * started when it is first needed; puts that retry the current transport and fail over along
 * the list; gets over the list; and, on receive handles, a receiver thread that polls the
 * transports. */
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/lib/Runtime.h"
#include "event_delivery/lists/SimpleList.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TC_RUNNING = 2, TC_STOPPED = 5 };
/* Positioning modes of tc_doNewTransport. */
enum { TC_PRIMARY = 1, TC_LAST_SUCCESS = 2, TC_NEXT = 3, TC_FIRST = 4, TC_LAST = 5 };

typedef struct tl_item {
  char *id;
  int position;
  int active;
  int rank;
  Transport *transport;
} tl_item;

typedef struct tc_receiver {
  mok_handle *handle;
  Lock *lock;
  ed_timer *timer;
} tc_receiver;

struct TransportController {
  /* Guards the handle's current transport, which the thread that sends or receives moves
   * while the application's calls read it. */
  Lock *lock;
  int state;
  int stop_request;
  int current;
  int last_success;
  int wrap_count;
  mok_handle *handle;
  em_put_function process;
  tc_receiver *receiver;
  SL_List *list;
  /* What the primary transport was established with, for every later start. */
  char *location;
  int port;
  int reserved;
  int connection_mode;
  int delivery_type;
};

TransportController *TC_create(void);
void TC_init(TransportController *controller);
void TC_setProcess(TransportController *controller, em_put_function process);
int TC_init_transport_list(TransportController *controller);
int TC_add_new_transport(TransportController *controller, const char *id, int position, int rank);
int TC_primaryTransport(TransportController *controller, const char *location, int port, int reserved,
                        int connection_mode, int handle_type);
int tc_doNewTransport(TransportController *controller, int mode, const char *location, int port, int reserved,
                      int connection_mode, int delivery_type);
int tc_put_f(mok_handle *handle, const char *text, int length);
char *tc_get_f(mok_handle *handle, int size, int *length);
int tc_get_many_f(mok_handle *handle, int count);
int TC_start_receiver(mok_handle *handle);
int TC_stop_receiver(TransportController *controller);
void TC_run_receiver(mok_handle *handle);
/* The bytes the receiver asks for per poll: twice MaxPacketSize, else twice EventMaxSize. */
long tc_receiver_packet_size(mok_handle *handle);
int TC_destroy(TransportController *controller);
/* The delivery type of the handle's current transport (TD_SEND or TD_RECEIVE), 0 when it
 * has none. */
int TC_current_delivery_type(mok_handle *handle);

int TC_numTransports(TransportController *controller);
int TC_num_transports(TransportController *controller);
Transport *TC_get_transport_byseq(TransportController *controller, int position);
Transport *TC_get_transport_byrank(TransportController *controller, int rank);
void TC_test(TransportController *controller);

tl_item *tl_item_create(const char *id, int position, int rank);
void tl_item_delete(void *item);
int tl_item_walk(void *item, int position);
int tl_item_search_id(const void *item, const void *id);
int tl_item_search_seq(const void *item, const void *position);
int tl_item_search_active(const void *item, const void *unused);
int tl_item_search_rank(const void *item, const void *rank);
int tl_item_walk_destroy(void *item, void *unused);

#ifdef __cplusplus
}
#endif
