#pragma once
/* Error objects: an error id with the message that explains it, built from a message
 * catalogue with the caller's default text as fallback. C interface.
 *
 * Inserts are printf conversions in the default text: positional (%1$s, %2$d, %1$llu) or
 * plain (%s, %d, %i), with the flags, widths (at most 1024) and precisions of printf and
 * the length modifiers hh, h, l and ll over d i u x X o c, the floating conversions f e g a
 * (with their upper-case forms), s and p. The functions get no count of inserts: their
 * number and types are taken from the default text, which is the caller's contract, and
 * exactly those are read. A catalogue text that uses an insert the default text does not
 * declare, or declares with another type, is not used: the message is formatted from the
 * default text and the mismatch is traced. */
#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum cu_insert_type {
  CU_INSERT_INT = 1,        /* d i c, with hh or h too (promoted to int) */
  CU_INSERT_LONG = 2,       /* ld li */
  CU_INSERT_LONGLONG = 3,   /* lld lli */
  CU_INSERT_UINT = 4,       /* u x X o, with hh or h too */
  CU_INSERT_ULONG = 5,      /* lu lx ... */
  CU_INSERT_ULONGLONG = 6,  /* llu llx ... */
  CU_INSERT_DOUBLE = 7,     /* f e g a */
  CU_INSERT_TEXT = 8,       /* s */
  CU_INSERT_POINTER = 9     /* p */
} cu_insert_type_t;

typedef struct cu_error_insert {
  cu_insert_type_t type;
  union {
    long long i;
    unsigned long long u;
    double f;
    char *text; /* an own copy; null inserts print as "(null)" */
    const void *pointer;
  } value;
} cu_error_insert_t;

typedef struct cu_error {
  int32_t error_id;
  char *ffdc_id;        /* first-failure id, or null */
  char *catalog;        /* catalogue name, such as "VEK.Ombrel.cat" */
  int32_t set;
  int32_t msg_number;
  char *default_text;
  uint32_t insert_count;
  cu_error_insert_t *inserts;
  char *message;        /* the formatted text */
} cu_error_t;

/* Result codes of the error routines. */
enum {
  CU_ERROR_OK = 0,
  CU_ERROR_NO_MEMORY = 12, /* ENOMEM: no error object */
  CU_ERROR_BAD_TEXT = 22   /* EINVAL: a null argument, or a default text whose conversions
                              cannot be read; for the latter an object is still made, with
                              the default text as its message and no inserts */
};

/* Builds a new error object into *error (null on CU_ERROR_NO_MEMORY). `ffdc_id` may be null;
 * the inserts follow `default_text` as it declares them. The object belongs to the caller,
 * who releases it with cu_rel_error_1. */
int cu_pkg_error_1(cu_error_t **error, int32_t error_id, const char *ffdc_id, const char *catalog,
                   int32_t set, int32_t msg_number, const char *default_text, ...);
int cu_vpkg_error_1(cu_error_t **error, int32_t error_id, const char *ffdc_id, const char *catalog,
                    int32_t set, int32_t msg_number, const char *default_text, va_list inserts);

/* The error id; 0 for a null error. */
int32_t cu_get_error_id_1(const cu_error_t *error);
/* The message text, owned by the error; "" for a null error. */
const char *cu_get_errmsg_1(const cu_error_t *error);
/* A deep copy into *copy: CU_ERROR_OK or CU_ERROR_NO_MEMORY (then *copy is null). */
int cu_dup_error_1(const cu_error_t *error, cu_error_t **copy);
/* Releases an error object and everything it holds; null is ignored. */
void cu_rel_error_1(cu_error_t *error);

/* The description of one of the resource-manager framework's common errors: its catalogue,
 * set, message number and default text (which declares no inserts). 0, or 22 (EINVAL) for an
 * id that is not a common error (the out-arguments are then untouched). */
int rm_get_common_error(int32_t error_id, const char **catalog, int32_t *set, int32_t *msg_number,
                        const char **default_text);

#ifdef __cplusplus
}
#endif
