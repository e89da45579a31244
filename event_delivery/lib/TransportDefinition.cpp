/*
 * Builds transport and channel definitions from settings whose names are an id followed by a key.
 * A transport definition names its channels, and each of those ids can then be given to
 * getChannelDefinition, which collects the settings found into a list that getChannelValue
 * searches. Both kinds of definition are heap records with their own copy of the id, released by
 * the matching destroy function.
 */
#include <cstring>
#include <string>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"

namespace {

// The order matters: a type's number is its position here plus one, used by both typeOf and
// transportToString.
const char *const TYPE_NAMES[] = {"PVN", "FILE", "SOCKET", "MQ", "CONSOLE", "KVT", "IPC"};
const char *const CHANNEL_KEYS[] = {"Server",          "Port",           "ServerLocation",   "Hostname",
                                    "RetryInterval",   "RetryCount",     "QueueManager",     "QueueName",
                                    "QueueChannel",    "FileName",       "FileMode",         "Name",
                                    "ASCII",           "HEX",            "PortMapper",       "PortMapperName",
                                    "PortMapperNumber", "PortMapperVersion"};

// Exact, case-sensitive match: "FILE" at index 1 gives 2. A null or unknown name gives 0, which
// transportToString shows as "unknown".
int typeOf(const char *name) {
  for (int i = 0; name && i < 7; ++i)
    if (strcmp(name, TYPE_NAMES[i]) == 0) return i + 1;
  return 0;
}

}  // namespace

extern "C" {

// Joins prefix and key without a separator: "T1" and "Type" look up "T1Type". A null part counts
// as empty text.
const char *getPrefixKeyInfo_str(mok_handle *handle, const char *prefix, const char *key) {
  return event_delivery::guarded(
      [&] { return mok_agent_getenv_r(handle, (std::string(prefix ? prefix : "") + (key ? key : "")).c_str()); });
}

// A setting that is not there gives 0.
int getPrefixKeyInfo_int(mok_handle *handle, const char *prefix, const char *key) {
  const char *value = getPrefixKeyInfo_str(handle, prefix, key);
  return value ? static_cast<int>(ac_number(key, value, 0x7FFFFFFF)) : 0;
}

const char *transportToString(int type) { return type >= 1 && type <= 7 ? TYPE_NAMES[type - 1] : "unknown"; }

TransportDefinition *getTransportDefinition(mok_handle *handle, const char *id) {
  if (!id) return nullptr;
  return event_delivery::guarded([&] {
    auto *definition = static_cast<TransportDefinition *>(doCalloc(1, sizeof(TransportDefinition)));
    definition->id = doStrdup(id);
    definition->type = typeOf(getPrefixKeyInfo_str(handle, id, "Type"));
    // For id "T1" this splits the setting "T1Channels". The count is stored beside the array
    // because free_split_entries needs both.
    definition->channel_ids =
        common_split_entries_n(handle, (std::string(id) + "Channels").c_str(), &definition->channel_count, 0);
    definition->retry_interval = getPrefixKeyInfo_int(handle, id, "RetryInterval");
    definition->retry_count = getPrefixKeyInfo_int(handle, id, "RetryCount");
    return definition;
  });
}

void destroyTransportDefinition(TransportDefinition *definition) {
  if (!definition) return;
  doFree(definition->id);
  free_split_entries(definition->channel_ids, definition->channel_count);
  doFree(definition);
}

// Only keys that have a setting get an entry, so looking up another one later gives null rather
// than empty text.
ChannelDefinition *getChannelDefinition(mok_handle *handle, const char *id) {
  if (!id) return nullptr;
  auto *definition = static_cast<ChannelDefinition *>(doCalloc(1, sizeof(ChannelDefinition)));
  definition->id = doStrdup(id);
  definition->entries = SL_Create();
  for (const char *key : CHANNEL_KEYS)
    if (const char *value = getPrefixKeyInfo_str(handle, id, key)) {
      SL_InsLast(definition->entries, ac_entry_new(key, value));
    }
  return definition;
}

// The text returned still belongs to the entry in the definition; the caller must not free it, nor
// use it after destroying the definition.
const char *getChannelValue(const ChannelDefinition *definition, const char *key) {
  if (!definition || !key) return nullptr;
  for (int i = 0; i < definition->entries->count; ++i) {
    auto *entry = static_cast<ac_entry *>(definition->entries->items[i]);
    if (strcmp(entry->key, key) == 0) return entry->value;
  }
  return nullptr;
}

void destroyChannelDefinition(ChannelDefinition *definition) {
  if (!definition) return;
  doFree(definition->id);
  SL_DelAll(definition->entries, ac_entry_free);
  doFree(definition);
}

}  // extern "C"
