/*
 * Writes trace messages to the files that a diagnostics configuration assigns to each module and
 * level. EdDiag_set_config_path comes before init_diagnostics, which goes through EdDiag_init to
 * EdDiag_reinit; that parses the file and publishes a new table. EdDiag_msg finds the entry for
 * its module and level in the current table, builds one line and appends it to the entry's file. A
 * signal only marks a reload, which the next table lookup carries out.
 */
#include "event_delivery/lib/Diagnostics.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "event_delivery/lib/Memory.h"
#include "platform/base/Clock.h"
#include "platform/base/NodePath.h"

namespace {

// Longest line in characters, heading included, before its newline is added.
constexpr size_t LINE_LIMIT = 1023;

struct Entry {
  std::string module;
  int level;
  std::string path;
};

// The configured entries, sorted by level, highest first, then by module.
struct Table {
  std::vector<Entry> entries;
  // Messages above this level are dropped, whatever the entries say.
  int highest = 1;
};

// Guards the pointer, not the table: a published table is never changed, and a reader's shared_ptr
// keeps the old one alive across a reload.
std::shared_mutex gTableLock;
std::shared_ptr<const Table> gTable = std::make_shared<Table>();
// The highest level any entry receives (0: no entries), so that untraced messages cost a read.
std::atomic<int> gTracedLevel{0};
// Guards the three strings and gInitialised. It is not recursive, so it must be released before
// calling EdDiag_reinit, which takes it too.
std::mutex gSettingsLock;
std::string gProgram, gConfigPath, gInitPath;
bool gInitialised = false;
volatile sig_atomic_t gReloadPending = 0;
int gDebug = 0, gLogOnly = 1;

const char *tagOf(int level) {
  static const char *const tags[] = {"ERR", "WNG", "TR0", "TR1", "TR2"};
  // Levels start at 1, so level 1 takes the tag at index 0; a level outside the range gets blanks
  // of the same width.
  return level >= ED_ERR && level <= ED_TR2 ? tags[level - 1] : "   ";
}

int levelOfWord(const char *word) {
  static const char *const words[] = {"error", "warning", "trace0", "trace1", "trace2"};
  for (int i = 0; i < 5; ++i)
    if (strcmp(word, words[i]) == 0) return i + 1;
  // Unknown words count as warning. The comparison heeds case, unlike that of the file's keywords.
  return ED_WNG;
}

std::shared_ptr<const Table> currentTable() {
  if (gReloadPending) {
    // Cleared before the reload, so that a signal arriving meanwhile asks for another one. The
    // reload must happen before the shared lock is taken, because it locks the same mutex
    // exclusively. Passing 0 keeps the contents of the trace files.
    gReloadPending = 0;
    EdDiag_reinit(0);
  }
  std::shared_lock<std::shared_mutex> hold(gTableLock);
  return gTable;
}

// The entry that receives a message: the module's entry of the highest level, looked for
// from level 5 down to the message's own.
const Entry *findModule(const Table &table, int level, const char *module) {
  if (table.entries.empty() || level > table.highest || !module) return nullptr;
  for (const Entry &entry : table.entries) {
    // The descending order allows stopping here: with entries at 5, 3 and 2, a message of level 4
    // ends the search at the second.
    if (entry.level < level) break;
    if (entry.module == module) return &entry;
  }
  return nullptr;
}

// "Mmm dd hh:mm:ss" of the standard time text, and the microseconds.
void timeText(char (&text)[16], long &microseconds) {
  auto since = dorv_base::processClock().now().time_since_epoch();
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  microseconds = std::chrono::duration_cast<std::chrono::microseconds>(since - whole).count();
  time_t seconds = whole.count();
  char standard[32];
  ctime_r(&seconds, standard);
  // The standard text looks like "Thu Jan  1 00:00:00 1970"; skipping the weekday's 4 characters
  // leaves the 15 wanted.
  memcpy(text, standard + 4, 15);
  text[15] = 0;
}

void appendLine(const std::string &path, const std::string &line) {
  // Opened anew for each line, so a file that was moved away is created again, readable by its
  // owner only. A failure is silent: tracing must not disturb the caller.
  int fd = open(dorv_base::node_path(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

// Cuts the line up in place. Neighbouring separators count as one, so "a,, b" gives two words and
// no empty one.
std::vector<std::string> tokens(char *line) {
  std::vector<std::string> words;
  char *save = nullptr;
  for (char *word = strtok_r(line, " \t\n,", &save); word; word = strtok_r(nullptr, " \t\n,", &save))
    words.emplace_back(word);
  return words;
}

}  // namespace

extern "C" {

int truncate_diag_file = 1;

void EdDiag_set_config_path(const char *path) {
  std::lock_guard<std::mutex> hold(gSettingsLock);
  gInitPath = path ? path : "";
}

int init_diagnostics(void) {
  return event_delivery::guarded([] {
    std::string path;
    {
      std::lock_guard<std::mutex> hold(gSettingsLock);
      // Without a path the flag stays unset, so a later call can still initialise. Once a path was
      // used, further calls return 0 without loading again.
      if (gInitialised || gInitPath.empty()) return 0;
      gInitialised = true;
      path = gInitPath;
    }
    int rc = EdDiag_init("mok_ed", path.c_str(), truncate_diag_file);
    ED_TRACE(ED_TR0, "ed_agent_util", "diagnostics being initialized by %s", path.c_str());
    return rc;
  });
}

int EdDiag_init(const char *program, const char *path, int truncate) {
  return event_delivery::guarded([&] {
    {
      std::lock_guard<std::mutex> hold(gSettingsLock);
      // The first program name and path stay for the life of the process; a later call with others
      // merely reloads the first file.
      if (gProgram.empty() && program) gProgram = program;
      if (gConfigPath.empty() && path) gConfigPath = path;
    }
    return EdDiag_reinit(truncate);
  });
}

// Builds a complete new table before publishing it, so when the file has no path or cannot be
// opened the result is -1 and the old table stays in use.
int EdDiag_reinit(int truncate) {
  return event_delivery::guarded([&] {
    std::string path, program;
    {
      std::lock_guard<std::mutex> hold(gSettingsLock);
      path = gConfigPath;
      program = gProgram;
    }
    if (path.empty()) return -1;
    FILE *in = fopen(dorv_base::node_path(path).c_str(), "r");
    if (!in) return -1;
    auto table = std::make_shared<Table>();
    bool truncation = true;
    char line[512];
    while (fgets(line, sizeof line, in)) {
      if (line[0] == '#') continue;
      std::vector<std::string> words = tokens(line);
      if (words.size() < 2) continue;
      if (strcasecmp(words[0].c_str(), "Highest_level") == 0) {
        table->highest = levelOfWord(words[1].c_str());
      } else if (strcasecmp(words[0].c_str(), "Truncate_on_restart") == 0) {
        truncation = strcasecmp(words[1].c_str(), "false") != 0;
      } else if (!program.empty() && strcasecmp(words[0].c_str(), program.c_str()) == 0) {
        // A program line reads: program, module, level, file. With the program "mok_ed", the line
        // "mok_ed ed_sc trace1 /tmp/x.log" sends messages of ed_sc up to level 4 to that file.
        int level = words.size() > 2 ? levelOfWord(words[2].c_str()) : ED_WNG;
        if (strcasecmp(words[1].c_str(), "Highest_level") == 0) {
          table->highest = level;
          continue;
        }
        if (words.size() < 4 || words[3] == "/dev/null") break;
        table->entries.push_back({words[1], level, words[3]});
        // Truncate_on_restart affects only the entries that follow it in the file. Without O_CREAT
        // an existing file is emptied but a missing one is not created.
        if (truncation && truncate) {
          int fd = open(dorv_base::node_path(words[3]).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          if (fd >= 0) close(fd);
        }
      }
    }
    fclose(in);
    std::stable_sort(table->entries.begin(), table->entries.end(), [](const Entry &a, const Entry &b) {
      return a.level != b.level ? a.level > b.level : a.module < b.module;
    });
    // Both limits apply: a highest level of 3 with a top entry at 5 gives 3. An empty table gives
    // 0, below every real level.
    int traced = table->entries.empty() ? 0 : std::min(table->highest, table->entries.front().level);
    // Taken only for the exchange, so readers do not wait while the file is parsed.
    std::unique_lock<std::shared_mutex> hold(gTableLock);
    gTable = std::move(table);
    gTracedLevel = traced;
    return 0;
  });
}

void EdDiag_sig(int signal_number) {
  // Installed again because on some systems delivery resets a signal to its default action.
  // Reading the file here would not be allowed in a signal handler, so only the flag is set.
  signal(signal_number, EdDiag_sig);
  gReloadPending = 1;
}

int EdDiag_trace_this_level(int level, const char *module) {
  // The cheap way out for untraced messages. A pending reload must pass it, since the new table
  // may raise the level.
  if (level > gTracedLevel.load(std::memory_order_relaxed) && !gReloadPending) return 0;
  return event_delivery::guarded([&] {
    std::shared_ptr<const Table> table = currentTable();
    return findModule(*table, level, module) ? 1 : 0;
  });
}

const char *EdDiag_logs(int level, const char *module) {
  return event_delivery::guarded([&]() -> const char * {
    // Holds a copy per thread, so the returned pointer survives a table reload. It is valid until
    // the same thread's next call, and the caller must not free it.
    static thread_local std::string path;
    std::shared_ptr<const Table> table = currentTable();
    const Entry *entry = findModule(*table, level, module);
    if (!entry) return nullptr;
    path = entry->path;
    return path.c_str();
  });
}

void EdDiag_msg(int level, const char *module, const char *text, const char *file, int line, const char *format,
                ...) {
  // Opening and writing the trace file may change errno, and a caller may trace before it examines
  // its own error.
  int saved = errno;
  // The caller's format and arguments make the message; the text and the message are then
  // written as data, so that a '%' in either reads no argument.
  char message[LINE_LIMIT + 1] = "";
  if (format) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
  }
  event_delivery::guarded([&] {
    std::shared_ptr<const Table> table = currentTable();
    const Entry *entry = findModule(*table, level, module);
    if (!entry) return;
    std::string program;
    {
      std::lock_guard<std::mutex> hold(gSettingsLock);
      program = gProgram;
    }
    char time[16];
    long microseconds;
    timeText(time, microseconds);
    char head[512];
    snprintf(head, sizeof head, "%s.%06ld %s[%d] %s %s:%d:", time, microseconds, program.c_str(),
             static_cast<int>(getpid()), tagOf(level), EdDiag_isolate_base_name(file ? file : ""), line);
    std::string out = std::string(head) + (text ? text : "") + " " + message;
    // The limit covers heading, text and message together, so a long message loses its end but the
    // line still gets its newline.
    if (out.size() > LINE_LIMIT) out.resize(LINE_LIMIT);
    out += '\n';
    appendLine(entry->path, out);
  });
  errno = saved;
}

// The result points into the given path: "lib/a.cpp" gives "a.cpp", and a path ending in '/' gives
// an empty text.
const char *EdDiag_isolate_base_name(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

char *EdDiag_get_prefix(int level, char *buffer, size_t size) {
  // With no room for even the terminating zero, the buffer is returned untouched.
  if (!buffer || !size) return buffer;
  return event_delivery::guarded([&] {
    char time[16];
    long microseconds;
    timeText(time, microseconds);
    std::lock_guard<std::mutex> hold(gSettingsLock);
    snprintf(buffer, size, "%.15s %s[%d] %s ", time, gProgram.c_str(), static_cast<int>(getpid()), tagOf(level));
    return buffer;
  });
}

// Goes straight to the console, regardless of table and levels, with bell characters around the
// text.
void EdDiag_err(const char *text) {
  event_delivery::guarded([&] {
    appendLine("/dev/console", std::string("\a\a") + (text ? text : "") + "\a\a\n");
  });
}

void elog(const char *text) {
  if (gDebug && !gLogOnly) printf("log: %s\n", text ? text : "");
}

}  // extern "C"
