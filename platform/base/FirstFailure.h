#pragma once
/* First-failure capture and the error log: entries built from templates, written to the
 * node's error-log file ERROR_LOG_PATH (under the node root) and to syslog. C interface. */
#include <nl_types.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The node's error-log file, one entry per line. */
#define FC_ERROR_LOG_PATH "/var/zv/log/errlog"

/* Size of the buffer that receives an entry's first-failure id. */
#define FC_ID_SIZE 64

/* Result codes. */
enum {
  FC_OK = 0,
  FC_ALREADY_INITIALISED = 42, /* fc_init_1: set up earlier in this process; usable */
  FC_BAD_ARGUMENT = 22
};

/* Kinds of a detail field. */
enum { FC_DETAIL_NUMBER = 1, FC_DETAIL_TEXT = 2 };

/* One detail field of a template: `length` bytes of the detail data, shown after its label. */
typedef struct fc_detail {
  uint32_t length;
  uint32_t set;            /* catalogue set and number of the label */
  uint32_t msg_number;
  const char *default_label;
  uint32_t kind;           /* FC_DETAIL_NUMBER (1, 2, 4 or 8 bytes, host order) or FC_DETAIL_TEXT */
} fc_detail_t;

/* An error-log template: a label, a description and the detail fields that follow it. */
typedef struct fc_template {
  uint32_t template_id;
  const char *label;
  uint32_t set;            /* catalogue set and number of the description */
  uint32_t msg_number;
  const char *description;
  uint32_t detail_count;
  const fc_detail_t *details;
} fc_template_t;

/* Sets up first-failure capture for the process (the error-log directory of the node):
 * FC_OK the first time, FC_ALREADY_INITIALISED afterwards (both mean usable), or the errno
 * of a directory that cannot be made. `options` is 0. */
int fc_init_1(int options);

/* Formats the log text of a template into `buffer` (at most buffer_size - 1 characters and a
 * terminating zero): "<description> <label><value>...", with the description and labels
 * from the catalogue `catalogue` when it is open ((nl_catd)-1 uses the default texts). The
 * detail data is read field by field and never beyond `detail_length`; a field that does
 * not fit is left out. FC_OK, or FC_BAD_ARGUMENT for a null template or buffer. */
int fc_mk_syslog_msg_1(const fc_template_t *tmpl, const void *detail, size_t detail_length, char *buffer,
                       size_t buffer_size, nl_catd catalogue);

/* Writes one error-log entry with `text` to the node's error-log file and to syslog (kind 2
 * as information, others as errors). `options` is 0; the detail data, when given, is kept in
 * hexadecimal. When `ffdc_id` is not null it receives the entry's id (FC_ID_SIZE bytes).
 * FC_OK, FC_BAD_ARGUMENT for a null component or text, or the errno of a failed write (the
 * syslog entry is written in every case). */
int fc_log_error_1(const char *component, const char *product, const char *file, const char *version, int line,
                   int options, int entry_kind, uint32_t template_id, const void *detail, size_t detail_length,
                   char *ffdc_id, const char *text);

#ifdef __cplusplus
}
#endif
