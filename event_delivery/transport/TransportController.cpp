/*
 * Keeps an ordered list of a handle's transports and makes one of them the handle's current
 * transport. TC_create and the handle come first, then TC_init_transport_list builds the list, and
 * TC_primaryTransport selects its first entry. Each selection goes through tc_doNewTransport,
 * which turns a mode into a position, starts the transport if it is not active and publishes it
 * under the controller's lock. Positions count from 1, so 0 can mean that nothing was selected.
 * TC_destroy stops the receiver before it closes and frees the transports.
 */
#include "event_delivery/transport/TransportController.h"

#include <cstdio>
#include <cstring>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_tc";

// Matches the position stored in the item, counted from 1. Callers test for null, since a position
// may have no item.
tl_item *itemAt(TransportController *controller, int position) {
  return static_cast<tl_item *>(SL_Find(controller->list, &position, tl_item_search_seq));
}

// The position that "next" moves to.
int establish_newxport_num(TransportController *controller) {
  // With three transports, current 0 gives 1, 1 gives 2, and 3 wraps to 1 and raises wrap_count.
  // Nothing but wrap_count changes here: current moves in tc_doNewTransport, once the chosen
  // transport can be used.
  int count = controller->list->count;
  int position;
  if (controller->current <= 0) {
    position = 1;
  } else if (controller->current >= count) {
    ED_TRACE(ED_TR1, MODULE, "wrapping on transport list");
    ++controller->wrap_count;
    position = 1;
  } else {
    position = controller->current + 1;
    ED_TRACE(ED_TR1, MODULE, "transport sequence incrementing by one to %d", position);
  }
  // Catches the empty list, where the branches above still choose position 1; the caller takes 0
  // as nothing to select.
  if (position <= 0 || count <= 0) {
    ED_TRACE(ED_WNG, MODULE, "problem establish_newxport_num transport unchanged");
    return 0;
  }
  return position;
}

// Makes deep copies, because the definition is destroyed right after the call. The old ids are
// freed first, since an inactive transport passes through here on every start.
void copyChannels(TransportInfo *info, const TransportDefinition *definition) {
  for (int i = 0; i < info->channel_count; ++i) doFree(info->channel_ids[i]);
  doFree(info->channel_ids);
  info->channel_ids = nullptr;
  info->channel_count = definition->channel_count;
  if (!info->channel_count) return;
  info->channel_ids = static_cast<char **>(doCalloc(info->channel_count, sizeof(char *)));
  for (int i = 0; i < info->channel_count; ++i) info->channel_ids[i] = doStrdup(definition->channel_ids[i]);
}

// Fills the transport's info, definition and operations and creates it: 0, -1 or -2.
int tc_allocNewTransport(TransportController *controller, tl_item *item, const char *location, int port,
                         int reserved, int connection_mode, int delivery_type) {
  Transport *transport = item->transport;
  TransportInfo *info = transport->info;
  // A repeated start replaces the earlier copy. It is freed before the new one is made, so
  // location must not be this info's own string.
  doFree(info->location);
  info->location = doStrdup(location);
  info->port = static_cast<unsigned short>(port);
  info->reserved = reserved;
  info->connection_mode = connection_mode;
  info->delivery_type = delivery_type;
  // Looked up anew at each start. The definition belongs to this function, which copies what it
  // needs before destroying it.
  TransportDefinition *definition = getTransportDefinition(controller->handle, item->id);
  if (!definition) {
    ED_TRACE(ED_ERR, MODULE, "err cannot intrprt trnsprt dfntn");
    return -1;
  }
  copyChannels(info, definition);
  transport->type = static_cast<unsigned>(definition->type);
  transport->retry_interval = definition->retry_interval;
  transport->retry_count = definition->retry_count;
  ED_TRACE(ED_TR1, MODULE, "%d chnnls for [%s][%d]", definition->channel_count, item->id, definition->type);
  destroyTransportDefinition(definition);
  TransportSetter setter = tc_transport_setter(transport->type);
  if (!setter) {
    ED_TRACE(ED_ERR, MODULE, "Cannot idntfy trnsprt typ %d %s", static_cast<int>(transport->type), item->id);
    return -2;
  }
  // The setter overwrites the operation table, so create can be called only after it. A type
  // without a create operation counts as failed.
  setter(transport);
  int rc = transport->create ? transport->create(info) : TR_FAILED;
  // 2 is TR_FAILED, and 3 is treated as a failure as well. Every other answer goes on, including
  // the 0 that the console's create returns.
  if (rc == 2 || rc == 3) {
    ED_TRACE(ED_ERR, MODULE, "err crtng trnsprt");
    return -1;
  }
  return 0;
}

// Starts the transport of an item: 0, or below 0 when it cannot be used.
int tc_startNewTransport(TransportController *controller, tl_item *item, const char *location, int port,
                         int reserved, int connection_mode, int delivery_type) {
  int rc = tc_allocNewTransport(controller, item, location, port, reserved, connection_mode, delivery_type);
  if (rc != 0) {
    ED_TRACE(ED_ERR, MODULE, "tc_allocNewTransport rc=%d", rc);
    // Passes on -2 for a type without a setter and -1 for the other failures; tc_doNewTransport
    // treats both alike.
    return rc;
  }
  Transport *transport = item->transport;
  TransportInfo *info = transport->info;
  ED_TRACE(ED_TR1, MODULE, "cll trnsprt intlztn");
  rc = transport->init ? transport->init(info) : 0;
  // Only TR_OK makes the item active. A transport whose init answers 0, such as the console,
  // serves this time but is created and initialized again at the next selection.
  if (rc == 1) {
    item->active = 1;
  } else if (rc == 2 || rc == 3) {
    ED_TRACE(ED_ERR, MODULE, "error initializing transport");
    return -1;
  }
  // Mode 2 is undecided and is settled here. A receiver becomes connection oriented; a sender does
  // so only when ConnectionMode is exactly "co", "CO" or "connection_oriented", and otherwise gets
  // 0.
  if (info->connection_mode == 2) {
    if (info->delivery_type == TD_RECEIVE) {
      info->connection_mode = 1;
    } else {
      const char *mode = mok_agent_getenv_r(controller->handle, "ConnectionMode");
      info->connection_mode =
          mode && (strcmp(mode, "co") == 0 || strcmp(mode, "CO") == 0 || strcmp(mode, "connection_oriented") == 0);
    }
  }
  // Only mode 1 opens the connection during the start; with mode 0 the start ends without calling
  // open. A missing open operation counts as success.
  if (info->connection_mode == 1) {
    ED_TRACE(ED_TR0, MODULE, "Connection Oriented: opening connection on startup");
    rc = transport->open ? transport->open(info) : 0;
    if (rc == 2 || rc == 3) {
      ED_TRACE(ED_ERR, MODULE, "error opening transport");
      return -1;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// The item starts inactive and without a transport; TC_add_new_transport attaches one.
tl_item *tl_item_create(const char *id, int position, int rank) {
  auto *item = static_cast<tl_item *>(doCalloc(1, sizeof(tl_item)));
  item->id = doStrdup(id);
  item->position = position;
  item->rank = rank;
  return item;
}

// Frees the item and its id but not its transport, so tl_item_walk_destroy has to visit the list
// before the items are deleted.
void tl_item_delete(void *item) {
  auto *entry = static_cast<tl_item *>(item);
  if (!entry) return;
  ED_TRACE(ED_TR2, MODULE, "Freeing transport elem");
  doFree(entry->id);
  doFree(entry);
}

int tl_item_walk(void *item, int) {
  auto *entry = static_cast<tl_item *>(item);
  printf("[%s] %d %d %d\n", entry->id, entry->active, entry->rank, entry->position);
  return 1;
}

int tl_item_search_id(const void *item, const void *id) {
  return strcmp(static_cast<const tl_item *>(item)->id, static_cast<const char *>(id)) == 0;
}

// The key is a pointer to an int, not the number itself. As with the other search functions, a
// nonzero result means a match.
int tl_item_search_seq(const void *item, const void *position) {
  return static_cast<const tl_item *>(item)->position == *static_cast<const int *>(position);
}

// Takes no key: any active item matches.
int tl_item_search_active(const void *item, const void *) { return static_cast<const tl_item *>(item)->active; }

int tl_item_search_rank(const void *item, const void *rank) {
  return static_cast<const tl_item *>(item)->rank == *static_cast<const int *>(rank);
}

// Closes an active transport and destroys every created one, then the transport itself.
int tl_item_walk_destroy(void *item, void *) {
  auto *entry = static_cast<tl_item *>(item);
  if (Transport *transport = entry->transport) {
    // close and destroy are called through the table, so they must precede destroyTransport_t,
    // which clears it. A transport that was never started has null operations, hence the checks.
    if (entry->active && transport->close) transport->close(transport->info);
    if (transport->destroy) transport->destroy(transport->info);
    destroyTransport_t(transport);
    entry->transport = nullptr;
  }
  return 1;
}

// Leaves the handle null. The caller has to set it before building the list, because
// TC_init_transport_list and tc_doNewTransport do nothing without one.
TransportController *TC_create(void) {
  auto *controller = static_cast<TransportController *>(doCalloc(1, sizeof(TransportController)));
  controller->lock = createLock("transport controller lock");
  controller->state = TC_STOPPED;
  controller->list = SL_Create();
  // 2 leaves the connection mode open until a transport is started.
  controller->connection_mode = 2;
  controller->delivery_type = TD_SEND;
  ED_TRACE(ED_TR1, MODULE, "Transport Controller allocated");
  return controller;
}

void TC_init(TransportController *controller) {
  if (controller) controller->process = nullptr;
}

void TC_setProcess(TransportController *controller, em_put_function process) {
  if (controller) controller->process = process;
}

// Attaches a transport that has no operations yet; they are filled in when it is first selected.
// The handle is copied from the controller now, so a handle set later would not reach this
// transport.
int TC_add_new_transport(TransportController *controller, const char *id, int position, int rank) {
  if (!controller || !id) return 0;
  tl_item *item = tl_item_create(id, position, rank);
  item->transport = newTransport();
  item->transport->handle = controller->handle;
  return SL_InsLast(controller->list, item);
}

// Three configured ids get positions 1, 2, 3 and ranks 1, 2, 2: the first is the primary and the
// rest share a rank. No transport is started here. A second call would append the same ids again.
int TC_init_transport_list(TransportController *controller) {
  if (!controller || !controller->handle) return 0;
  mok_handle *handle = controller->handle;
  int added = 0;
  for (int i = 0; i < handle->transport_count; ++i)
    added += TC_add_new_transport(controller, handle->transport_ids[i], i + 1, i == 0 ? 1 : 2);
  ED_TRACE(ED_TR1, MODULE, "%s %d transports.", "TransportController", added);
  return added;
}

// Remembers the settings in the controller before selecting position 1. Returns 1 on success, 0
// when there is nothing to select and -1 on failure.
int TC_primaryTransport(TransportController *controller, const char *location, int port, int reserved,
                        int connection_mode, int handle_type) {
  if (!controller) return -1;
  // The old string is freed before the argument is copied, so the caller must not pass the
  // controller's own location.
  doFree(controller->location);
  controller->location = doStrdup(location);
  controller->port = port;
  controller->reserved = reserved;
  controller->connection_mode = connection_mode;
  controller->delivery_type = handle_type == MOK_RECEIVE ? TD_RECEIVE : TD_SEND;
  ED_TRACE(ED_TR1, MODULE, "Primary transport %s %d", location ? location : "", port);
  return tc_doNewTransport(controller, TC_PRIMARY, location, port, reserved, connection_mode,
                           controller->delivery_type);
}

// Returns the selected position, 0 when there was nothing to select, or -1 when the transport
// cannot be used. The settings passed in matter only if the transport has to be started; an active
// one keeps those of its earlier start.
int tc_doNewTransport(TransportController *controller, int mode, const char *location, int port, int reserved,
                      int connection_mode, int delivery_type) {
  if (!controller) return -1;
  mok_handle *handle = controller->handle;
  if (!handle || handle->transport_count == 0) {
    ED_TRACE(ED_WNG, MODULE, "zero transports have been recognized");
    return 0;
  }
  if (!controller->list) {
    ED_TRACE(ED_ERR, MODULE, "OUCH  transport not initialized!!!");
    return -1;
  }
  int position;
  switch (mode) {
    case TC_PRIMARY:
    case TC_FIRST:
      position = 1;
      break;
    case TC_LAST_SUCCESS:
      // Before any success is recorded last_success is 0, and the primary is used instead.
      position = controller->last_success > 0 ? controller->last_success : 1;
      break;
    case TC_NEXT:
      position = establish_newxport_num(controller);
      break;
    case TC_LAST:
      // For an empty list this is 0, which the check below turns into a return of 0.
      position = controller->list->count;
      break;
    default:
      ED_TRACE(ED_ERR, MODULE, "transport position lost");
      return 0;
  }
  if (position <= 0) return 0;
  tl_item *item = itemAt(controller, position);
  if (!item) return 0;
  if (!item->transport) {
    ED_TRACE(ED_ERR, MODULE, "transport handle has been lost");
    return -1;
  }
  if (!item->active) {
    ED_TRACE(ED_TR1, MODULE, "transport has not been activated yet [%s]", item->id);
    if (tc_startNewTransport(controller, item, location, port, reserved, connection_mode, delivery_type) < 0) {
      ED_TRACE(ED_ERR, MODULE, "could not start transport [%s]", item->id);
      takeLock(controller->lock);
      // Clears the current transport so that the handle does not go on using the previous one
      // after a failed selection. controller->current keeps its old position.
      handle->current = nullptr;
      releaseLock(controller->lock);
      return -1;
    }
  }
  // The position, type and transport change under one lock, so a reader holding it sees values
  // that belong together. The start above runs outside the lock, so a slow open does not block
  // those readers.
  takeLock(controller->lock);
  controller->current = position;
  handle->current_type = item->transport->type;
  handle->current = item->transport;
  releaseLock(controller->lock);
  return position;
}

// Leaves handle->tc and handle->current as they are, so neither may be used through the handle
// afterwards.
int TC_destroy(TransportController *controller) {
  if (!controller) {
    ED_TRACE(ED_ERR, MODULE, "Invalid controller");
    return -1;
  }
  ED_TRACE(ED_TR1, MODULE, "Destroying Transport Controller");
  if (tc_receiver *receiver = controller->receiver) {
    // The state is read under the receiver's lock, which is released again before TC_stop_receiver
    // is called.
    takeLock(receiver->lock);
    bool running = controller->state != TC_STOPPED;
    releaseLock(receiver->lock);
    // The receiver has to be stopped before its lock and timer are destroyed, as it could still be
    // using them.
    if (running) TC_stop_receiver(controller);
    destroyLock(receiver->lock);
    ed_timer_destroy(receiver->timer);
    doFree(receiver->timer);
    doFree(receiver);
    controller->receiver = nullptr;
  }
  // The transports go first, while the items still point to them; deleting the items first would
  // lose the only list of what to close and free.
  SL_Walk2(controller->list, tl_item_walk_destroy, nullptr);
  SL_DelAll(controller->list, tl_item_delete);
  doFree(controller->location);
  destroyLock(controller->lock);
  doFree(controller);
  return 0;
}

// Reads the current transport under the lock, because a selection on another thread may be
// replacing it. Gives 0 without a handle, a controller or a current transport.
int TC_current_delivery_type(mok_handle *handle) {
  TransportController *controller = handle ? handle->tc : nullptr;
  if (!controller) return 0;
  takeLock(controller->lock);
  const Transport *transport = handle->current;
  int type = transport && transport->info ? transport->info->delivery_type : 0;
  releaseLock(controller->lock);
  return type;
}

// Counts the transports configured in the handle, while TC_num_transports counts those in the
// list. The two differ until TC_init_transport_list has run.
int TC_numTransports(TransportController *controller) {
  return controller && controller->handle ? controller->handle->transport_count : 0;
}

int TC_num_transports(TransportController *controller) {
  return controller && controller->list ? controller->list->count : 0;
}

// Only looks the transport up: it may not have been started, in which case its operations are
// still null.
Transport *TC_get_transport_byseq(TransportController *controller, int position) {
  if (!controller) return nullptr;
  tl_item *item = itemAt(controller, position);
  return item ? item->transport : nullptr;
}

// Rank 1 belongs to the primary alone. Rank 2 is shared by all the later transports, so asking for
// it gives just one of them.
Transport *TC_get_transport_byrank(TransportController *controller, int rank) {
  if (!controller) return nullptr;
  auto *item = static_cast<tl_item *>(SL_Find(controller->list, &rank, tl_item_search_rank));
  return item ? item->transport : nullptr;
}

// Both numbers are positions counted from 1; 0 means that none has been recorded yet.
void TC_test(TransportController *controller) {
  if (!controller) return;
  printf("TC test currXport: %d\n", controller->current);
  printf("TC test lastsuccess_Xport: %d\n", controller->last_success);
}

}  // extern "C"
