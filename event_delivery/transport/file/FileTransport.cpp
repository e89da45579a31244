/*
 * Implements a transport on top of one stdio file, which is either written or read. Creation
 * attaches a FileLocal to the transport info, init works out path and mode from the channel
 * definition, and the file is opened by the open call or by the first send or receive. Closing
 * drops just the stream and keeps the settings, so a later send or receive opens the file again;
 * destroying frees everything. Reading splits the file into events at the separator byte, while
 * writing stores the bytes exactly as given.
 */
#include <cstdio>
#include <cstring>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/transport/Transport.h"
#include "platform/base/NodePath.h"

namespace {

constexpr const char *MODULE = "ed_file_t";
constexpr char SEPARATOR = 0x01;
constexpr long READ_GROWTH = 2048;

enum OpenMode { READ = 1, WRITE = 2, APPEND = 3 };

// Owned by the transport info; the strings are heap copies. The opened flag is 1 only while stream
// holds an open file, so the two must change together.
struct FileLocal {
  char *name;
  char *channel;
  int mode;
  char *path;
  FILE *stream;
  int opened;
};

// Null covers both a missing info and one without local state, so callers need a single test.
FileLocal *localOf(TransportInfo *info) { return info ? static_cast<FileLocal *>(info->local) : nullptr; }

int destroyLocalTr(TransportInfo *info) {
  FileLocal *local = localOf(info);
  if (!local) return -1;
  if (local->stream) fclose(local->stream);
  doFree(local->name);
  doFree(local->channel);
  doFree(local->path);
  doFree(local);
  // Cleared so that a second destroy returns -1 instead of freeing the same memory twice.
  info->local = nullptr;
  return 0;
}

int createLocalTr(TransportInfo *info) {
  // A repeated create first releases the earlier state and its open stream.
  destroyLocalTr(info);
  info->local = doCalloc(1, sizeof(FileLocal));
  return TR_OK;
}

int configure(TransportInfo *info) {
  if (!info) {
    ED_TRACE(ED_ERR, MODULE, "NULL Transport Info ");
    return -1;
  }
  if (!info->transport) {
    ED_TRACE(ED_ERR, MODULE, "NULL Transport Handle ");
    return -1;
  }
  FileLocal *local = localOf(info);
  if (!local) {
    ED_TRACE(ED_ERR, MODULE, "NULL Local Transport Handle ");
    return -1;
  }
  mok_handle *handle = info->transport->handle;
  if (!handle) {
    ED_TRACE(ED_ERR, MODULE, "NULL Mok Handle ");
    return -1;
  }
  local->mode = info->delivery_type == TD_RECEIVE ? READ : WRITE;
  ChannelDefinition *channel = nullptr;
  if (info->channel_count > 0) {
    ED_TRACE(ED_TR1, MODULE, "Numberof configured channels %d", info->channel_count);
    doFree(local->channel);
    local->channel = doStrdup(info->channel_ids[0]);
    channel = getChannelDefinition(handle, local->channel);
    ED_TRACE(ED_TR1, MODULE, "Channel configuration for %s", local->channel);
  }
  const char *name = getChannelValue(channel, "Name");
  const char *file = getChannelValue(channel, "FileName");
  // The path comes from the channel's FileName, then from the handle's first server location, and
  // finally from the fixed name "transport".
  if (!file && handle->location_count > 0 && handle->server_locations[0]) file = handle->server_locations[0];
  doFree(local->name);
  doFree(local->path);
  // Copied here because name and file may point into the channel definition, which is destroyed
  // below.
  local->name = doStrdup(name ? name : "File");
  local->path = doStrdup(file ? file : "transport");
  // The mere presence of FileMode selects appending; its value is not looked at. Without it each
  // open uses "wb", which empties an existing file, also when reopening after a close.
  if (local->mode == WRITE && getChannelValue(channel, "FileMode")) local->mode = APPEND;
  destroyChannelDefinition(channel);
  ED_TRACE(ED_TR0, MODULE, "Init to [%s]\n", local->path);
  ED_TRACE(ED_TR0, MODULE, "Working with channel [%s]\n", local->channel ? local->channel : "");
  return 0;
}

// Callers test opened first, because a second call would overwrite a stream that is still open. An
// empty path fails in the same way as an fopen error.
int open_file(FileLocal &local) {
  const std::string path = local.path ? dorv_base::node_path(local.path) : std::string();
  const char *mode = local.mode == READ ? "rb" : local.mode == APPEND ? "ab" : "wb";
  const char *word = local.mode == READ ? "READ" : local.mode == APPEND ? "WRITE_APPEND" : "WRITE";
  local.stream = path.empty() ? nullptr : fopen(path.c_str(), mode);
  if (!local.stream) {
    ED_TRACE(ED_ERR, MODULE, "Error opening file for %s [%s]", word, local.path ? local.path : "");
    return 0;
  }
  ED_TRACE(ED_TR0, MODULE, "Open file for %s [%s]", word, local.path);
  local.opened = 1;
  return 1;
}

int file_createTransport(TransportInfo *info) {
  if (!info) {
    ED_TRACE(ED_ERR, MODULE, "NULL transport handle!");
    return TR_FAILED;
  }
  ED_TRACE(ED_TR1, MODULE, "file_createTransport()");
  return createLocalTr(info);
}

int file_initTransport(TransportInfo *info) {
  // The result of configure is not passed on; if the path is still null at the first send,
  // file_put configures again.
  configure(info);
  return TR_OK;
}

int file_openTransport(TransportInfo *info) {
  FileLocal *local = localOf(info);
  if (!local) {
    ED_TRACE(ED_ERR, MODULE, "NULL transport local handle! called before creation");
    return TR_FAILED;
  }
  if (local->opened) return TR_OK;
  return open_file(*local) ? TR_OK : TR_FAILED;
}

int file_closeTransport(TransportInfo *info) {
  FileLocal *local = localOf(info);
  if (!local) return -1;
  ED_TRACE(ED_WNG, MODULE, "Closing file [%s]", local->path ? local->path : "");
  if (local->stream) fclose(local->stream);
  local->stream = nullptr;
  local->opened = 0;
  return 0;
}

int file_destroyTransport(TransportInfo *info) { return destroyLocalTr(info); }

int file_put(TransportInfo *info, TransportData *data) {
  if (!info->transport) {
    ED_TRACE(ED_ERR, MODULE, "NULL common handle in transport!");
    return 0;
  }
  FileLocal *local = localOf(info);
  if (!local) {
    ED_TRACE(ED_ERR, MODULE, "NULL local handle in transport!");
    return 0;
  }
  ED_TRACE(ED_TR1, MODULE, "Putting [%ld] bytes...", static_cast<long>(data->size));
  if (!local->path) configure(info);
  if (!local->opened && !open_file(*local)) {
    ED_TRACE(ED_ERR, MODULE, "File not opened");
    return 0;
  }
  size_t written = fwrite(data->data, 1, data->size, local->stream);
  // Flushed on every put, so that success is reported only after stdio has handed the bytes over
  // to the system.
  bool flushed = fflush(local->stream) == 0;
  if (EdDiag_trace_this_level(ED_TR2, MODULE)) {
    char *dump = hexDump_str(data->data, data->size, 20);
    ED_TRACE(ED_TR2, MODULE, "Write data +5bytes:\n%s", dump);
    doFree(dump);
  }
  // A partial write counts as none: 60 of 100 bytes written returns 0, which tc_put_f's send loop
  // treats as a failed attempt.
  return written == static_cast<size_t>(data->size) && flushed ? data->size : 0;
}

// Writes through a short-lived handle when the transport has none of its own.
int file_sendOnTransport(TransportInfo *info, TransportData *data) {
  if (!info || !data) return 0;
  Transport *transport = info->transport;
  mok_handle *temporary = nullptr;
  // Needed because configure, which file_put may call, refuses to work without a handle.
  if (transport && !transport->handle) {
    temporary = mok_create_handle_c(nullptr, nullptr, 0, 0, 0, 0);
    transport->handle = temporary;
  }
  int sent = file_put(info, data);
  if (temporary) {
    // Detached before it is destroyed, so the transport never keeps a pointer to a freed handle.
    transport->handle = nullptr;
    mok_destroy_handle(temporary);
    ED_TRACE(ED_TR1, MODULE, "file_put() complete");
  }
  return sent;
}

// One event: the bytes up to the next separator or the end of the file, with a separator.
long file_read_event(FileLocal &local, char **event) {
  long size = 0, capacity = READ_GROWTH;
  char *buffer = static_cast<char *>(doMalloc(capacity));
  // An int, because a char could not tell EOF from a data byte of 0xFF.
  int c;
  while ((c = getc(local.stream)) != EOF && c != SEPARATOR) {
    // Keeps room for this byte and the closing separator. At size 2046 both still fit into 2048;
    // at size 2047 the sum is 2049 and the buffer grows to 4096.
    if (size + 2 > capacity) {
      ED_TRACE(ED_TR2, MODULE, "Reallocating buffer adding %d blks to %ld", 1, capacity);
      capacity += READ_GROWTH;
      buffer = static_cast<char *>(doRealloc(buffer, capacity));
    }
    buffer[size++] = static_cast<char>(c);
  }
  if (c == EOF) clearerr(local.stream);  // a later receive sees what is appended meanwhile
  // Returns 0 at the end of the file and also for an empty event: of two separators in a row, the
  // second is consumed and reported as nothing received.
  if (!size) {
    doFree(buffer);
    return 0;
  }
  buffer[size++] = SEPARATOR;
  *event = buffer;
  return size;
}

int file_receiveOnTransport(TransportInfo *info, TransportData *data) {
  FileLocal *local = localOf(info);
  if (!local || !data) return 0;
  if (!local->opened && !open_file(*local)) return 0;
  char *event = nullptr;
  // The requested size is not consulted; one call delivers one whole event, however long.
  long size = file_read_event(*local, &event);
  if (!size) return 0;
  setTransportData_raw(data, event, static_cast<int>(size));
  if (EdDiag_trace_this_level(ED_TR2, MODULE)) {
    char *dump = hexDump_str(event, size, 20);
    ED_TRACE(ED_TR2, MODULE, "Receiver data +5bytes:\n%s", dump);
    doFree(dump);
  }
  return static_cast<int>(size);
}

}  // namespace

extern "C" void setforFileTransport(Transport *transport) {
  transport->create = file_createTransport;
  transport->init = file_initTransport;
  transport->open = file_openTransport;
  transport->close = file_closeTransport;
  transport->send = file_sendOnTransport;
  transport->receive = file_receiveOnTransport;
  transport->destroy = file_destroyTransport;
  transport->connection_status = nullptr;
}
