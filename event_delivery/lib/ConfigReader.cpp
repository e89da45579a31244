/*
 * Loads an agent's configuration file and derives the event buffer settings from it.
 * common_agent_init opens the file and reads it twice, first for settings and prefilters, then for
 * filters, and finally picks up the filter modes and the diagnostics path. mok_buffer_init works
 * on the stored settings through agent_getenv, so it belongs after the load. Faulty lines are
 * reported on stderr with their number and skipped, without failing the load.
 */
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/lib/Runtime.h"
#include "platform/base/NodePath.h"

namespace {

constexpr const char *MODULE = "ed_agent_util";
constexpr const char *DEFAULT_FILE = "/etc/Ostrel/mokad_yrn.conf";

// A text shorter than the prefix compares unequal, so callers need no length check.
bool startsWith(const std::string &text, const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// One line of the file, without its newline and surrounding white space; false at the end.
bool read_conf_line(FILE *in, std::string &line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  // Tells the end of the file from an empty line, which returns true with an empty text. A last
  // line without a newline is still delivered.
  if (!any) return false;
  size_t first = line.find_first_not_of(" \t\r\n");
  size_t last = line.find_last_not_of(" \t\r\n");
  // Keeps first to last inclusive: for "  A=1 " first is 2 and last is 4, so three characters
  // remain.
  line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  return true;
}

void syntaxError(int number) { fprintf(stderr, "syntax error in configuration file, line %d ignored\n", number); }

// Opens the configuration file: the stream, or null with the reason (0 nothing to read,
// 2 to 4 an unusable file).
FILE *init_conf_file(const char *path, bool isDefault, int &reason) {
  reason = 0;
  if (!path || !*path) return nullptr;
  const std::string resolved = dorv_base::node_path(path);
  struct stat st;
  // The default file is optional: it is passed over without a message when another file was
  // already recorded or when it does not exist. A path given by the caller must exist, or the
  // reason becomes 2.
  if (isDefault && (agent_init_cfg_file[0] || stat(resolved.c_str(), &st) != 0)) return nullptr;
  if (stat(resolved.c_str(), &st) != 0) {
    fprintf(stderr, "stat failed: %s\n", strerror(errno));
    reason = 2;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "%s: Not a regular file\n", path);
    reason = 3;
    return nullptr;
  }
  FILE *in = fopen(resolved.c_str(), "r");
  if (!in) {
    fprintf(stderr, "%s: Can not fopen\n", path);
    reason = 4;
    return nullptr;
  }
  // Only the first file opened is recorded; the test for the default file above relies on this.
  if (!agent_init_cfg_file[0]) snprintf(agent_init_cfg_file, sizeof agent_init_cfg_file, "%s", path);
  return in;
}

// Gives the global that a key sets, or null for an ordinary setting. Keys match by prefix, so
// trailing characters, such as a blank before '=', do no harm.
int *getportGlobal(const std::string &key) {
  if (startsWith(key, "getport_timeout_seconds")) return &GETPORT_TIMEOUT_SECONDS;
  if (startsWith(key, "getport_timeout_usec")) return &GETPORT_TIMEOUT_USEC;
  if (startsWith(key, "getport_total_timeout_seconds")) return &GETPORT_TOTAL_TIMEOUT_SECONDS;
  if (startsWith(key, "getport_total_timeout_usec")) return &GETPORT_TOTAL_TIMEOUT_USEC;
  return nullptr;
}

// Takes everything except the filters, which wait for the second pass and so are added when all
// settings of the file are in place.
void firstPass(FILE *in, agent_config *config) {
  std::string line;
  for (int number = 1; read_conf_line(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    if (startsWith(line, "PreFilter:")) {
      if (mok_add_prefilter(config, line.c_str() + strlen("PreFilter:")) != 0)
        fprintf(stderr, "syntax error in PreFilter, line %d ignored\n", number);
      continue;
    }
    if (startsWith(line, "Filter:") || startsWith(line, "FilterCache:")) continue;
    size_t equals = line.find('=');
    // A line needs a key: "=5" is refused, while "A=" gives an empty value and "A=b=c" splits at
    // the first '=' into "A" and "b=c".
    if (equals == std::string::npos || equals == 0) {
      syntaxError(number);
      continue;
    }
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (int *global = getportGlobal(key)) {
      *global = static_cast<int>(ac_number(key.c_str(), value.c_str(), INT_MAX));
    } else if (startsWith(key, "eipc_verify_portmapper")) {
      EIPC_VERIFY_PORTMAPPER = value == "YES";
    } else {
      SL_InsLast(config->mok_env_list, ac_entry_new(key.c_str(), value.c_str()));
    }
  }
}

void secondPass(FILE *in, agent_config *config) {
  std::string line;
  for (int number = 1; read_conf_line(in, line); ++number) {
    // The colon keeps the two prefixes apart, so their order does not matter. Comment lines start
    // with '#' and match neither. Lines are counted from 1 again, so reported numbers agree with
    // those of the first pass.
    int which = startsWith(line, "Filter:") ? FILTER_SUBMISSION : startsWith(line, "FilterCache:") ? FILTER_CACHE : -1;
    if (which < 0) continue;
    const char *text = line.c_str() + (which == FILTER_SUBMISSION ? strlen("Filter:") : strlen("FilterCache:"));
    if (mok_add_filter(config, text, which) != 0) syntaxError(number);
  }
}

// A setting that is absent, empty or does not start with a digit, such as "-5", leaves the
// fallback in force.
int numberOf(const agent_config *config, const char *key, int fallback, long limit) {
  const char *value = agent_getenv(config, key);
  if (!value || *value < '0' || *value > '9') return fallback;
  return static_cast<int>(ac_number(key, value, limit));
}

}  // namespace

extern "C" {

// Without a handle the settings go to the configuration from ac_global(); with one they go to the
// handle's own, and a null path then means the default file. Returns 1 for an unusable file and 0
// otherwise, also when there was nothing to read.
int common_agent_init(const char *path, mok_handle *handle) {
  return event_delivery::guarded([&] {
    threadInit();
    YRN_threads_enable(1);
    agent_config *config = handle ? handle->config : ac_global();
    if (!handle) ac_empty_lists(config);
    const char *file = handle && !path ? DEFAULT_FILE : path;
    int reason;
    FILE *in = init_conf_file(file, handle && !path, reason);
    if (!in) return reason ? 1 : 0;
    firstPass(in, config);
    // Returns to the start of the file and clears the end-of-file state that the first pass left
    // behind.
    rewind(in);
    secondPass(in, config);
    fclose(in);
    const char *mode = agent_getenv(config, "FilterMode");
    const char *preMode = agent_getenv(config, "PreFilterMode");
    // Only the first two characters count, so "IN" and "INCLUDE" both select it; an absent key
    // gives false.
    config->filter_in = mode && strncmp(mode, "IN", 2) == 0;
    config->pre_filter_in = preMode && strncmp(preMode, "IN", 2) == 0;
    // The diagnostics configuration comes from this key only: a file in whatever directory
    // the program was started from must not decide which files diagnostics write.
    if (const char *diag = agent_getenv(config, "ed_diag_config_file")) EdDiag_set_config_path(diag);
    return 0;
  });
}

void mok_buffer_init(agent_config *config) {
  if (!config) return;
  config->initialized = 1;
  // No BufferEvents key means buffering with persistence, as does YES. MEMORY_ONLY buffers without
  // persistence, and other values switch both off.
  if (!agent_getenv(config, "BufferEvents")) {
    config->do_buffer = config->persistence = 1;
  } else {
    config->persistence = agent_match(config, "BufferEvents", "YES");
    config->do_buffer = config->persistence || agent_match(config, "BufferEvents", "MEMORY_ONLY");
  }
  ED_TRACE(ED_TR0, MODULE, "Setting buffer events %ld", static_cast<long>(config->do_buffer));
  ED_TRACE(ED_TR0, MODULE, "Setting persistence %ld", static_cast<long>(config->persistence));
  // Here and below the field's present value is the fallback, so a missing or non-numeric setting
  // changes nothing.
  config->event_max_size = numberOf(config, "EventMaxSize", config->event_max_size, INT_MAX);
  ED_TRACE(ED_TR0, MODULE, "Setting event_max_size %ld", static_cast<long>(config->event_max_size));
  config->maxPacketSize = numberOf(config, "MaxPacketSize", config->maxPacketSize, INT_MAX);
  ED_TRACE(ED_TR0, MODULE, "Setting maxPacketSize %ld", static_cast<long>(config->maxPacketSize));
  // The setting counts units of 1024 bytes. The limit of 2097151 units makes at most 2147482624
  // bytes, which fits an int. Without the key the field is left alone, as dividing and multiplying
  // would round it: 1500 would become 1024.
  if (agent_getenv(config, "BufEvtMaxSize"))
    config->max_size = numberOf(config, "BufEvtMaxSize", config->max_size / 1024, INT_MAX / 1024) * 1024;
  ED_TRACE(ED_TR0, MODULE, "Setting max_size %ld", static_cast<long>(config->max_size));
  if (agent_getenv(config, "BufEvtShrinkSize"))
    config->shrink_size = numberOf(config, "BufEvtShrinkSize", config->shrink_size / 1024, INT_MAX / 1024) * 1024;
  // Keeps shrink_size from falling below event_max_size, so both must be read before this. With an
  // event_max_size of 4096, a BufEvtShrinkSize of 2 gives 2048 and is raised to 4096.
  if (config->shrink_size < config->event_max_size) {
    ED_TRACE(ED_WNG, MODULE, "shrink_size less than event_max_size. setting to event_max_size");
    config->shrink_size = config->event_max_size;
  }
  ED_TRACE(ED_TR0, MODULE, "Setting shrink_size %ld", static_cast<long>(config->shrink_size));
  // The field is a short, hence the limit SHRT_MAX before the cast.
  config->flush_rate = static_cast<short>(numberOf(config, "BufferFlushRate", config->flush_rate, SHRT_MAX));
  ED_TRACE(ED_TR0, MODULE, "Setting flush_rate %ld", static_cast<long>(config->flush_rate));
  config->read_blk_len = numberOf(config, "BufEvtRdBlkLen", config->read_blk_len, INT_MAX);
  ED_TRACE(ED_TR0, MODULE, "Setting read_blk_len %ld", static_cast<long>(config->read_blk_len));
  if (const char *path = agent_getenv(config, "BufEvtPath")) {
    // The configuration owns its path: the old one is released and replaced by a private copy.
    doFree(config->buffer_path);
    config->buffer_path = doStrdup(path);
  }
  ED_TRACE(ED_TR0, MODULE, "Setting buffer_path [%s]", config->buffer_path);
}

}  // extern "C"
