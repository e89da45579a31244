/*
 * Creates and frees the transport objects, and keeps the table that maps a transport type to the
 * function filling in its operations. A new transport has an info record but null operations until
 * a setter runs. Event bytes travel in TransportData records, whose raw flag decides who frees
 * them: 0 means the record owns a copy, 1 means the bytes were handed over and need an explicit
 * free. Destroying a transport here does not call its own close or destroy operation, so those
 * must run first.
 */
#include "event_delivery/transport/Transport.h"

#include <cstring>

#include "event_delivery/lib/Memory.h"

namespace {

// The answer 0 is neither TR_OK nor TR_FAILED: the controller goes on with the transport but does
// not mark it active.
int nothing(TransportInfo *) { return 0; }
int nothingData(TransportInfo *, TransportData *) { return 0; }

// Leaves connection_status alone, so each caller sets it separately.
void setAll(Transport *transport, TransportOperation operation, TransportDataOperation dataOperation) {
  transport->init = transport->open = transport->close = transport->create = transport->destroy = operation;
  transport->send = transport->receive = dataOperation;
}

// Indexed by transport type; entry 0 is unused, and types 4 and 5 both lead to the console. The
// table is writable so that tc_set_transport_setter can replace an entry for the whole process.
TransportSetter gSetters[7] = {nullptr,
                               setforPvnTransport,
                               setforFileTransport,
                               setforSocketTransport,
                               setforConsoleTransport,
                               setforConsoleTransport,
                               setforBrqTransport};

}  // namespace

extern "C" {

// The transport owns its info, and info points back to it. The handle stays null until the caller
// sets it.
Transport *newTransport(void) {
  auto *transport = static_cast<Transport *>(doCalloc(1, sizeof(Transport)));
  transport->live = 1;
  transport->info = newTransportInfo(transport);
  return transport;
}

void clearTransport(Transport *transport) {
  if (!transport) return;
  setAll(transport, nullptr, nullptr);
  transport->connection_status = nullptr;
}

// Wipes the operation table before freeing, so the kind's close and destroy must have been called
// by now. The record behind info->local is not freed here either.
void destroyTransport_t(Transport *transport) {
  if (!transport) return;
  clearTransport(transport);
  destroyTransportInfo(transport->info);
  transport->live = 0;
  doFree(transport);
}

TransportInfo *newTransportInfo(Transport *transport) {
  auto *info = static_cast<TransportInfo *>(doCalloc(1, sizeof(TransportInfo)));
  info->transport = transport;
  info->delivery_type = TD_SEND;
  // 2 stands for an undecided mode, which the controller turns into 0 or 1 when it starts the
  // transport.
  info->connection_mode = 2;
  return info;
}

// Frees the channel ids and the location, so both must be heap copies belonging to this info
// alone.
void destroyTransportInfo(TransportInfo *info) {
  if (!info) return;
  for (int i = 0; i < info->channel_count; ++i) doFree(info->channel_ids[i]);
  doFree(info->channel_ids);
  doFree(info->location);
  doFree(info);
}

TransportData *newTransportData(void) { return static_cast<TransportData *>(doCalloc(1, sizeof(TransportData))); }

// Stores a copy without a terminator; a size of 0 or less leaves null data and size 0. The old
// bytes are freed before the copy, so the source must not lie inside them.
void setTransportData(TransportData *data, const char *bytes, int size) {
  if (!data) return;
  if (!data->raw) doFree(data->data);
  data->raw = 0;
  data->data = size > 0 ? static_cast<char *>(doMalloc(size)) : nullptr;
  if (size > 0) memcpy(data->data, bytes, size);
  data->size = size > 0 ? size : 0;
}

// Like setTransportData but with a null after the bytes: size 7 allocates 8 bytes, sets data[7] to
// 0 and still reports 7. Even an empty record gets a valid empty string.
void setTransportData_wnull(TransportData *data, const char *bytes, int size) {
  if (!data) return;
  if (!data->raw) doFree(data->data);
  data->raw = 0;
  if (size < 0) size = 0;
  data->data = static_cast<char *>(doMalloc(size + 1));
  if (size) memcpy(data->data, bytes, size);
  data->data[size] = 0;
  data->size = size;
}

// Keeps the caller's pointer without copying. From here on destroyTransportData frees only the
// record, and the bytes need destroyTransportData_raw or an owner elsewhere.
void setTransportData_raw(TransportData *data, char *bytes, int size) {
  if (!data) return;
  if (!data->raw) doFree(data->data);
  data->raw = 1;
  data->data = bytes;
  data->size = size;
}

void destroyTransportData(TransportData *data) {
  if (!data) return;
  if (!data->raw) doFree(data->data);
  doFree(data);
}

// Frees the bytes whatever the raw flag says but keeps the record, so destroyTransportData still
// has to follow.
void destroyTransportData_raw(TransportData *data) {
  if (!data) return;
  doFree(data->data);
  data->data = nullptr;
  data->size = 0;
}

// Every operation returns 0: such a transport starts, but its send reports no bytes. A usable PVN
// kind has to be plugged in through tc_set_transport_setter.
void setforPvnTransport(Transport *transport) {
  setAll(transport, nothing, nothingData);
  transport->connection_status = nothing;
}

void setforBrqTransport(Transport *transport) {
  setAll(transport, nothing, nothingData);
  transport->connection_status = nullptr;
}

TransportSetter tc_transport_setter(unsigned type) { return type >= 1 && type <= 6 ? gSetters[type] : nullptr; }

// The returned setter lets the caller restore the entry later. A type outside 1 to 6 changes
// nothing and gives null. Installing null makes the type unknown, and the controller then refuses
// to start it.
TransportSetter tc_set_transport_setter(unsigned type, TransportSetter setter) {
  if (type < 1 || type > 6) return nullptr;
  TransportSetter previous = gSetters[type];
  gSetters[type] = setter;
  return previous;
}

}  // extern "C"
