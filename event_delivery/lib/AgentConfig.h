#pragma once
/* Configuration of the event-integration client: the process-wide configuration read by
 * mok_agent_init, the copy that every handle owns, their keys and filter lists, the buffer
 * settings and the transport and channel definitions built from prefixed keys. */
#include <stdio.h>

#include "event_delivery/lists/SimpleList.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mok_handle mok_handle;

typedef struct ac_entry {
  char *key;
  char *value;
} ac_entry;

typedef struct agent_config {
  char *buffer_path;
  int max_size;
  int shrink_size;
  int read_blk_len;
  int event_max_size;
  short flush_rate;
  unsigned char initialized;
  unsigned char do_buffer;
  int maxPacketSize;
  unsigned char persistence;
  SL_List *mok_env_list;            /* ac_entry */
  SL_List *mok_pre_filters;         /* pre_filter */
  SL_List *mok_event_filters;       /* parsed filters */
  SL_List *mok_event_cache_filters; /* parsed filters */
  int filter_in;
  int pre_filter_in;
} agent_config;

/* Transport types. */
enum { TT_PVN = 1, TT_FILE = 2, TT_SOCKET = 3, TT_MQ = 4, TT_CONSOLE = 5, TT_KVT = 6, TT_IPC = 7 };

typedef struct TransportDefinition {
  char *id;
  int type;
  char **channel_ids;
  int channel_count;
  int retry_interval;
  int retry_count;
} TransportDefinition;

typedef struct ChannelDefinition {
  char *id;
  SL_List *entries; /* ac_entry */
} ChannelDefinition;

extern int GETPORT_TIMEOUT_SECONDS;
extern int GETPORT_TIMEOUT_USEC;
extern int GETPORT_TOTAL_TIMEOUT_SECONDS;
extern int GETPORT_TOTAL_TIMEOUT_USEC;
extern int EIPC_VERIFY_PORTMAPPER;
extern char agent_init_cfg_file[256];

ac_entry *ac_entry_new(const char *key, const char *value);
void ac_entry_free(void *entry);

/* The process-wide configuration, made on first use. */
agent_config *ac_global(void);
agent_config *ac_create(void);
agent_config *ac_copy(const agent_config *config);
void ac_destroy(agent_config *config);
/* Empties the key list and the filter lists. */
void ac_empty_lists(agent_config *config);

/* Reads a configuration file into the handle's configuration or, without a handle, into the
 * process-wide one: 0, or 1 when the file cannot be used. */
int common_agent_init(const char *path, mok_handle *handle);
/* Reads the buffer settings of a configuration. */
void mok_buffer_init(agent_config *config);

const char *agent_getenv(const agent_config *config, const char *key);
const char *mok_agent_getenv(const char *key);
const char *mok_agent_getenv_r(mok_handle *handle, const char *key);
void mok_agent_setenv_r(mok_handle *handle, const char *key, const char *value);
void ac_set_key_value(agent_config *config, const char *key, const char *value);
int agent_match(const agent_config *config, const char *key, const char *word);
int common_agent_match(mok_handle *handle, const char *key, const char *word);
char *mok_agent_getallenv(mok_handle *handle);
void mok_agent_listenv_r(const agent_config *config, const char *title);

/* Comma-separated entries of a key's value: up to 8 as they stand, or all (at most a positive
 * limit) with blanks and tabs trimmed. Free them with free_split_entries. */
char **common_split_entries(mok_handle *handle, const char *key, int *count);
char **common_split_entries_n(mok_handle *handle, const char *key, int *count, int limit);
void free_split_entries(char **entries, int count);

TransportDefinition *getTransportDefinition(mok_handle *handle, const char *id);
ChannelDefinition *getChannelDefinition(mok_handle *handle, const char *id);
const char *getChannelValue(const ChannelDefinition *definition, const char *key);
const char *getPrefixKeyInfo_str(mok_handle *handle, const char *prefix, const char *key);
int getPrefixKeyInfo_int(mok_handle *handle, const char *prefix, const char *key);
const char *transportToString(int type);
void destroyTransportDefinition(TransportDefinition *definition);
void destroyChannelDefinition(ChannelDefinition *definition);

/* Sets up the configuration side of a send (type 1) or receive (type 2) handle; 0, or the
 * reason it failed. */
int common_agent_handle_init(mok_handle *handle, const char *path, const char *location,
                             const char *default_location);
int common_agent_handle_init_m(mok_handle *handle, const char *path, const char *location,
                               const char *default_location, int type);
void common_agent_handle_uninit_m(mok_handle *handle);
int common_agent_get_retry(mok_handle *handle);

/* The decimal number at the start of a value, clamped to [0, limit] with a warning. */
long ac_number(const char *key, const char *value, long limit);

#ifdef __cplusplus
}
#endif
