#pragma once
/* Diagnostics of the event-integration client: messages by module and level, written to the
 * log files that the diagnostics configuration file names, one line per message. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Levels, tagged "ERR", "WNG", "TR0", "TR1" and "TR2". */
enum { ED_ERR = 1, ED_WNG = 2, ED_TR0 = 3, ED_TR1 = 4, ED_TR2 = 5 };

/* 1: the library empties the log files when it reads the configuration at start. */
extern int truncate_diag_file;

/* The diagnostics configuration file that init_diagnostics reads (null: none). */
void EdDiag_set_config_path(const char *path);
/* Once per process, when a configuration path is set: reads it for the program "mok_ed". */
int init_diagnostics(void);

int EdDiag_init(const char *program, const char *path, int truncate);
/* Reads the configuration again; -1 when it cannot be opened (the settings stay). */
int EdDiag_reinit(int truncate);
/* Signal handler: re-installs itself and has the configuration read again before the next
 * message. It does nothing else, as a handler must. */
void EdDiag_sig(int signal_number);

void EdDiag_msg(int level, const char *module, const char *text, const char *file, int line, const char *format,
                ...) __attribute__((format(printf, 6, 7)));
int EdDiag_trace_this_level(int level, const char *module);
/* The log file of a message, or null; the text stays valid until the thread's next call. */
const char *EdDiag_logs(int level, const char *module);
const char *EdDiag_isolate_base_name(const char *path);
/* Writes "%.15s %s[%d] %s " (time, program, process, tag) into buffer. */
char *EdDiag_get_prefix(int level, char *buffer, size_t size);
void EdDiag_err(const char *text);
void elog(const char *text);

/* A new text (free it with doFree) showing `length` bytes (0: the text's length). */
char *hexDump_str(const void *data, long length, int bytes_per_line);
void hexDump(const void *data, long length, int bytes_per_line);
char *hexDumpToStr(const void *data, long length, int bytes_per_line, char *buffer, size_t size);
void hexDumpIt(const void *data, long length);
void hexDumper(const char *text);

#define ED_TRACE(level, module, ...)                                               \
  do {                                                                             \
    if (EdDiag_trace_this_level((level), (module)))                                \
      EdDiag_msg((level), (module), __func__, __FILE__, __LINE__, __VA_ARGS__);    \
  } while (0)

#ifdef __cplusplus
}
#endif
