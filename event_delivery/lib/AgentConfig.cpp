/*
 * Holds the client configuration as a structure of settings, a key list and three filter lists,
 * with one shared instance and independent copies. Functions taking a handle use its own
 * configuration when it has one and the shared one otherwise. Lookups, matching and splitting all
 * read through agent_getenv, and ac_set_key_value does the changes to single keys. Each
 * configuration owns its strings and lists, so copying duplicates them and destroying frees them.
 * The shared instance is created with defaults on first use.
 */
#include "event_delivery/lib/AgentConfig.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"

namespace {

constexpr const char *MODULE = "ed_agent_util";
agent_config *gGlobal = nullptr;

int sameKey(const void *item, const void *key) {
  return strcmp(static_cast<const ac_entry *>(item)->key, static_cast<const char *>(key)) == 0;
}

// Adapter for SL_FindReplace, which is given a whole entry to compare instead of a bare key.
int sameEntryKey(const void *item, const void *other) {
  return sameKey(item, static_cast<const ac_entry *>(other)->key);
}

// Duplicates key and value, so that source and copy can each free their own entries.
int copyEntry(void *item, void *to) {
  auto *entry = static_cast<ac_entry *>(item);
  SL_InsLast(static_cast<SL_List *>(to), ac_entry_new(entry->key, entry->value));
  return 1;
}

void ac_create_lists(agent_config *config) {
  config->mok_env_list = SL_Create();
  config->mok_pre_filters = SL_Create();
  config->mok_event_filters = SL_Create();
  config->mok_event_cache_filters = SL_Create();
}

// The four list pointers are not reset here. The caller must either create new lists at once, as
// ac_empty_lists does, or free the configuration, as ac_destroy does.
void deleteLists(agent_config *config) {
  SL_DelAll(config->mok_env_list, ac_entry_free);
  SL_DelAll(config->mok_pre_filters, mok_pre_filter_delete);
  SL_DelAll(config->mok_event_filters, mok_filter_delete);
  SL_DelAll(config->mok_event_cache_filters, mok_filter_delete);
}

agent_config *configOf(mok_handle *handle) { return handle && handle->config ? handle->config : ac_global(); }

void trim(std::string &text) {
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  // Text of only blanks and tabs has no first position, and substr would throw on it, so that case
  // yields an empty text. Blanks inside stay: a blank, "a b" and a tab give "a b".
  text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The comma-separated entries of a value (empty ones left out), at most `limit` when it is
// positive; null when there are none.
char **splitValue(const char *value, bool trimmed, int limit, int *count) {
  return event_delivery::guarded([&]() -> char ** {
    *count = 0;
    if (!value) return nullptr;
    SL_List parts{};
    std::string text = value;
    // The limit counts kept entries, so empty ones do not use it up: "a,,b,c" with limit 2 gives
    // "a" and "b". Whatever follows the last accepted entry is left out without notice.
    for (size_t start = 0; limit <= 0 || parts.count < limit;) {
      size_t comma = text.find(',', start);
      std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Trimming comes before the empty test, so an entry of blanks alone is dropped when trimming
      // and kept when not.
      if (trimmed) trim(part);
      if (!part.empty()) SL_InsLast(&parts, doStrdup(part.c_str()));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    *count = parts.count;
    // The list's own array becomes the result and passes to the caller, who releases it with
    // free_split_entries. It is freed here only when no entry was kept.
    if (!parts.count) doFree(parts.items);
    return parts.count ? reinterpret_cast<char **>(parts.items) : nullptr;
  });
}

}  // namespace

extern "C" {

int GETPORT_TIMEOUT_SECONDS = 0;
int GETPORT_TIMEOUT_USEC = 50000;
int GETPORT_TOTAL_TIMEOUT_SECONDS = 0;
int GETPORT_TOTAL_TIMEOUT_USEC = 50000;
int EIPC_VERIFY_PORTMAPPER = 0;
char agent_init_cfg_file[256] = "";

// Copies both texts. A null value is stored as an empty text, so code that prints or joins entries
// needs no null test for it.
ac_entry *ac_entry_new(const char *key, const char *value) {
  auto *entry = static_cast<ac_entry *>(doCalloc(1, sizeof(ac_entry)));
  entry->key = doStrdup(key);
  entry->value = doStrdup(value ? value : "");
  return entry;
}

void ac_entry_free(void *item) {
  auto *entry = static_cast<ac_entry *>(item);
  doFree(entry->key);
  doFree(entry->value);
  doFree(entry);
}

agent_config *ac_global(void) {
  if (!gGlobal) gGlobal = ac_create();
  return gGlobal;
}

// Fields not set here stay zero from doCalloc. The path is a heap copy because ac_destroy frees
// it.
agent_config *ac_create(void) {
  auto *config = static_cast<agent_config *>(doCalloc(1, sizeof(agent_config)));
  config->buffer_path = doStrdup("/etc/Ostrel/mok/cache");
  config->max_size = 65536;
  config->shrink_size = 8192;
  config->read_blk_len = 65536;
  config->event_max_size = 4096;
  config->do_buffer = 1;
  config->persistence = 1;
  ac_create_lists(config);
  return config;
}

// A null source gives a configuration with the defaults rather than null.
agent_config *ac_copy(const agent_config *from) {
  if (!from) return ac_create();
  auto *config = static_cast<agent_config *>(doCalloc(1, sizeof(agent_config)));
  *config = *from;
  // The structure assignment above also copied the source's pointers. The path and the lists must
  // be replaced before anything is added, or both configurations would share and later free the
  // same memory.
  config->buffer_path = doStrdup(from->buffer_path);
  ac_create_lists(config);
  SL_Walk2(from->mok_env_list, copyEntry, config->mok_env_list);
  SL_Walk2(from->mok_pre_filters, mok_pre_filter_walk_copy, config->mok_pre_filters);
  SL_Walk2(from->mok_event_filters, mok_filter_walk_copy, config->mok_event_filters);
  SL_Walk2(from->mok_event_cache_filters, mok_filter_walk_copy, config->mok_event_cache_filters);
  return config;
}

void ac_empty_lists(agent_config *config) {
  deleteLists(config);
  ac_create_lists(config);
}

void ac_destroy(agent_config *config) {
  if (!config) return;
  // Forgetting the shared instance keeps ac_global from returning freed memory; its next call
  // makes a new one with defaults, and earlier settings are gone.
  if (config == gGlobal) gGlobal = nullptr;
  doFree(config->buffer_path);
  deleteLists(config);
  doFree(config);
}

// The returned text belongs to the entry. It stays valid only until that key is set again or
// removed, or its configuration is emptied or destroyed, so copy it to keep it longer. A null
// configuration means the shared one.
const char *agent_getenv(const agent_config *config, const char *key) {
  if (!key) return nullptr;
  if (!config) config = ac_global();
  auto *entry = static_cast<ac_entry *>(SL_Find(config->mok_env_list, key, sameKey));
  return entry ? entry->value : nullptr;
}

const char *mok_agent_getenv(const char *key) { return agent_getenv(ac_global(), key); }

const char *mok_agent_getenv_r(mok_handle *handle, const char *key) { return agent_getenv(configOf(handle), key); }

void ac_set_key_value(agent_config *config, const char *key, const char *value) {
  if (!key) return;
  if (!config) config = ac_global();
  // A null value removes the key; the loop repeats until no entry with it remains. An empty text,
  // in contrast, is stored as a value.
  if (!value) {
    while (auto *entry = SL_Find(config->mok_env_list, key, sameKey)) SL_Delete(config->mok_env_list, entry, ac_entry_free);
    return;
  }
  // The new entry is copied before the old one is released, so the value passed in may be the text
  // that agent_getenv returned for this same key.
  ac_entry *entry = ac_entry_new(key, value);
  if (!SL_FindReplace(config->mok_env_list, entry, sameEntryKey, ac_entry_free)) SL_InsLast(config->mok_env_list, entry);
}

void mok_agent_setenv_r(mok_handle *handle, const char *key, const char *value) {
  ac_set_key_value(configOf(handle), key, value);
}

// Tests whether the value starts with the word, uppercasing only the value, so the word must be
// given in capitals. For "YES", both "yes" and "yesterday" match, while "ye" fails at its
// terminating NUL before anything beyond it is read. A null word asks only whether the key exists.
int agent_match(const agent_config *config, const char *key, const char *word) {
  const char *value = agent_getenv(config, key);
  if (!value) return 0;
  if (!word) return 1;
  for (size_t i = 0; word[i]; ++i)
    if (toupper(static_cast<unsigned char>(value[i])) != word[i]) return 0;
  return 1;
}

int common_agent_match(mok_handle *handle, const char *key, const char *word) {
  return agent_match(configOf(handle), key, word);
}

// Each entry becomes a blank, key=value and a newline. The caller frees the returned text, which
// is empty when there are no entries.
char *mok_agent_getallenv(mok_handle *handle) {
  return event_delivery::guarded([&] {
    std::string text;
    SL_List *list = configOf(handle)->mok_env_list;
    for (int i = 0; i < list->count; ++i) {
      auto *entry = static_cast<ac_entry *>(list->items[i]);
      text += std::string(" ") + entry->key + "=" + entry->value + "\n";
    }
    return doStrdup(text.c_str());
  });
}

char **common_split_entries_n(mok_handle *handle, const char *key, int *count, int limit) {
  return splitValue(mok_agent_getenv_r(handle, key), true, limit, count);
}

char **common_split_entries(mok_handle *handle, const char *key, int *count) {
  return splitValue(mok_agent_getenv_r(handle, key), false, MOK_MAX_LOCATIONS, count);
}

// Pass the count stored by the split: entries are freed by number, with no end mark looked for.
void free_split_entries(char **entries, int count) {
  if (!entries) return;
  for (int i = 0; i < count; ++i) doFree(entries[i]);
  doFree(entries);
}

// Reading stops at the first character that is not a digit: "12abc" gives 12, while null, "abc"
// and "-5" give 0 without a warning.
long ac_number(const char *key, const char *value, long limit) {
  long long number = 0;
  bool clamped = false;
  for (const char *at = value; at && isdigit(static_cast<unsigned char>(*at)); ++at) {
    number = number * 10 + (*at - '0');
    // Testing after every digit stops the number from growing with the length of the text. With
    // limit 100, "1234" goes 1, 12, 123 and is cut to 100, leaving the 4 unread. A value equal to
    // the limit passes without a warning.
    if (number > limit) {
      number = limit;
      clamped = true;
      break;
    }
  }
  if (clamped) {
    fprintf(stderr, "%s=%s is too large; using %ld\n", key, value, limit);
    ED_TRACE(ED_WNG, MODULE, "%s=%s is too large; using %ld", key, value, limit);
  }
  return static_cast<long>(number);
}

// Prints to standard output and changes nothing. The casts to long let fields of different integer
// widths share one format.
void mok_agent_listenv_r(const agent_config *config, const char *title) {
  printf("\n%s-----\n", title ? title : "");
  if (!config) {
    printf("null agent info\n");
    return;
  }
  printf("b buffer_path %s\n", config->buffer_path ? config->buffer_path : "NULL");
  printf("b max_size        %ld\n", static_cast<long>(config->max_size));
  printf("b shrink_size     %ld\n", static_cast<long>(config->shrink_size));
  printf("b read_blk_len    %ld\n", static_cast<long>(config->read_blk_len));
  printf("b event_max_size  %ld\n", static_cast<long>(config->event_max_size));
  printf("b flush_rate      %ld\n", static_cast<long>(config->flush_rate));
  printf("b initialized     %ld\n", static_cast<long>(config->initialized));
  printf("b do_buffer       %ld\n", static_cast<long>(config->do_buffer));
  printf("b maxPacketSize   %ld\n", static_cast<long>(config->maxPacketSize));
  printf("b persistence     %ld\n", static_cast<long>(config->persistence));
  printf("a filter_in       %ld\n", static_cast<long>(config->filter_in));
  printf("a pre_filter_in   %ld\n", static_cast<long>(config->pre_filter_in));
  // This array and the names below are read by the same index, so a new list has to be added at
  // the same place in both and the loop bound raised.
  const SL_List *lists[] = {config->mok_env_list, config->mok_pre_filters, config->mok_event_filters,
                            config->mok_event_cache_filters};
  const char *names[] = {"mok_env_list", "mok_pre_filters", "mok_event_filters", "mok_event_cache_filters"};
  for (int i = 0; i < 4; ++i)
    printf("%-24s%s %d\n", names[i], lists[i] ? "ok" : "NULL", lists[i] ? lists[i]->count : 0);
  SL_List *env = config->mok_env_list;
  printf("%d Environment Variables\n", env ? env->count : 0);
  for (int i = 0; env && i < env->count; ++i) {
    auto *entry = static_cast<ac_entry *>(env->items[i]);
    printf("[%03d]  %s=%s\n", i, entry->key, entry->value);
  }
  printf("FILTERS: Pre\n");
  SL_Walk(config->mok_pre_filters, mok_pre_filter_walk_print);
  printf("FILTERS: In\n");
  SL_Walk(config->mok_event_filters, mok_filter_walk_print);
  printf("FILTERS: Cache\n");
  SL_Walk(config->mok_event_cache_filters, mok_filter_walk_print);
}

}  // extern "C"
