/*
 * Prints events to standard output as a transport, as text, as a hex dump, both or not at all.
 * create allocates a record in info->local, init fills it from the first channel's settings, send
 * reads it and destroy frees it, so create and init must run before a send. setforConsoleTransport
 * puts these operations into a transport's table, through which the controller calls them. init
 * reports 0 rather than TR_OK, so the controller does not mark the transport active and runs
 * create and init again the next time it is selected.
 */
#include <cstdio>
#include <cstring>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/Transport.h"

namespace {

// Zeroed when allocated. The name and channel strings are its own copies and are freed with it.
struct ConsoleLocal {
  char *name;
  char *channel;
  int channel_index;
  int hex;
  int text;
  int opened;
};

// Gives null both for a missing info and for a transport that was not created or is already
// destroyed; the callers test for it.
ConsoleLocal *localOf(TransportInfo *info) { return info ? static_cast<ConsoleLocal *>(info->local) : nullptr; }

int console_destroyTransport(TransportInfo *info) {
  ConsoleLocal *local = localOf(info);
  if (!local) return -1;
  doFree(local->name);
  doFree(local->channel);
  doFree(local);
  // Cleared so that a second destroy, or the one at the start of create, finds nothing to free.
  info->local = nullptr;
  return 0;
}

int console_createTransport(TransportInfo *info) {
  if (!info) return TR_FAILED;
  // create can run repeatedly on the same info, so the record of the previous start is freed
  // before a new one replaces it.
  console_destroyTransport(info);
  info->local = doCalloc(1, sizeof(ConsoleLocal));
  return 0;
}

int console_initTransport(TransportInfo *info) {
  ConsoleLocal *local = localOf(info);
  if (!local) return -1;
  local->hex = local->text = local->opened = 0;
  ChannelDefinition *channel = nullptr;
  if (info->channel_count > 0) {
    doFree(local->channel);
    local->channel = doStrdup(info->channel_ids[0]);
    // Only the first channel counts. Without channels the definition stays null and the record
    // keeps an empty channel.
    channel = getChannelDefinition(info->transport ? info->transport->handle : nullptr, local->channel);
  }
  const char *name = getChannelValue(channel, "Name");
  doFree(local->name);
  // Copied because the channel definition is destroyed below; a channel without a Name prints as
  // "Console".
  local->name = doStrdup(name ? name : "Console");
  const char *ascii = getChannelValue(channel, "ASCII"), *hex = getChannelValue(channel, "HEX");
  // An exact comparison: "yes" or "Yes" leaves the output off.
  local->text = ascii && strcmp(ascii, "YES") == 0;
  local->hex = hex && strcmp(hex, "YES") == 0;
  printf("Working with channel [%s]\n", local->channel ? local->channel : "");
  // Comes after the last use of the name and the two flags, since those values may point into the
  // definition.
  destroyChannelDefinition(channel);
  return 0;
}

int console_openTransport(TransportInfo *info) {
  if (ConsoleLocal *local = localOf(info)) local->opened = 1;
  return 0;
}

int console_closeTransport(TransportInfo *) { return 0; }

int console_receiveOnTransport(TransportInfo *, TransportData *) { return 0; }

// Returns the full size even when both outputs are off, so the controller's side sees the event as
// sent. Only a missing record or missing data gives 0.
int console_sendOnTransport(TransportInfo *info, TransportData *data) {
  ConsoleLocal *local = localOf(info);
  if (!local || !data) return 0;
  if (local->hex) {
    char *dump = hexDump_str(data->data, data->size, 20);
    printf("%s\n%s\n", local->name, dump);
    doFree(dump);
  }
  // The precision limits the output to size bytes, so the data needs no terminating null; a null
  // byte inside it ends the text early.
  if (local->text) printf("%s: Event: [%ld] [%.*s]\n", local->name, static_cast<long>(data->size), data->size, data->data);
  // Standard output may be buffered when it is a pipe or a file; flushing makes each event visible
  // at once.
  fflush(stdout);
  return data->size;
}

}  // namespace

extern "C" void setforConsoleTransport(Transport *transport) {
  transport->create = console_createTransport;
  transport->init = console_initTransport;
  transport->open = console_openTransport;
  transport->close = console_closeTransport;
  transport->send = console_sendOnTransport;
  transport->receive = console_receiveOnTransport;
  transport->destroy = console_destroyTransport;
  transport->connection_status = nullptr;
}
