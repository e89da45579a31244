#pragma once
/* Code-set services of the event-integration client: conversions between a named local code
 * set, UCS-2 and UTF-8. A code set is made from a conversion table file found by name in the
 * table directories (ORSDIR, BINDIR); UTF-8 and a pass-through code set are built in. The
 * table file layout is described in docs/codeset-tables.md. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned short ors_wchar_t;

/* Code-set types. */
enum {
  ORS_SINGLE_BYTE = 1,
  ORS_DOUBLE_BYTE = 2,
  ORS_MULTI_BYTE = 3,
  ORS_EBCDIC_MIXED = 4,
  ORS_UTF8 = 6,
  ORS_EBCDIC_SINGLE = 8,
  ORS_PASS_THROUGH = 9
};

/* Results of the streaming converters. */
enum { ORS_DONE = 0, ORS_OUTPUT_FULL = 1, ORS_INPUT_INCOMPLETE = 2 };

typedef struct ors_cs {
  unsigned char *table; /* the loaded table file; null for the built-in code sets */
  int type;
  unsigned short header56, header62;
  unsigned int header64[4];
  unsigned short one;
  int from_state, to_state; /* 1 inside a double-byte section */
  size_t table_size;
} ors_cs;

extern ors_cs *utf8_cs;   /* built-in UTF-8 */
extern ors_cs *os_cs;     /* built-in pass-through */
extern ors_cs *def_cs;    /* the default code set */
extern ors_cs *os_loc_cs; /* the operating system's local code set */
extern int ors_initialized;
extern const unsigned char invar_eb_to_ucs[256];
extern const unsigned short def_eb_to_ucs[256];
extern const unsigned char invar_ucs_to_eb[256];
extern const unsigned char def_ucs_to_eb[256];

int ors_init(void);
void ors_uninit(void);
/* The normalised (and aliased) name of the operating system's code set. */
char *ors_os_cs_name(char *buffer, size_t size);
/* The normalised form of a code-set name: a leading "VEK" dropped, letters and digits kept,
 * upper case. */
char *ors_normalize_cs_name(const char *name, char *buffer, size_t size);
ors_cs *ors_cs_new(const char *name);
int ors_cs_free(ors_cs *cs);
const unsigned char *ors_cs_table(ors_cs *cs, size_t *size);
void ors_set_def_cs(ors_cs *cs);
ors_cs *ors_get_def_cs(void);

int ors_to_ucs2_r(ors_cs *cs, const char **input, size_t *input_count, ors_wchar_t **output,
                  size_t *output_count);
int ors_from_ucs2_r(ors_cs *cs, const ors_wchar_t **input, size_t *input_count, char **output,
                    size_t *output_count);
int ors_to_utf8_r(ors_cs *cs, const char **input, size_t *input_count, char **output, size_t *output_count);
int ors_from_utf8_r(ors_cs *cs, const char **input, size_t *input_count, char **output, size_t *output_count);

/* Whole buffers; a negative input length means a NUL-terminated input (whose NUL is
 * converted and counted). The result is the output's bytes (units for UCS-2 output). */
long ors_to_utf8(ors_cs *cs, const char *input, long length, char *output, long size);
long ors_from_utf8(ors_cs *cs, const char *input, long length, char *output, long size);
long ors_to_ucs2(ors_cs *cs, const char *input, long length, ors_wchar_t *output, long size);
long ors_from_ucs2(ors_cs *cs, const ors_wchar_t *input, long length, char *output, long size);
char *ors_tou_alloc(ors_cs *cs, const char *input, long length, long *count);
char *ors_fromu_alloc(ors_cs *cs, const char *input, long length, long *count);
void ors_free(void *buffer);

size_t ors_wcslen(const ors_wchar_t *s);
size_t ors_wcsnlen(const ors_wchar_t *s, size_t n);
ors_wchar_t *ors_wcscat(ors_wchar_t *to, const ors_wchar_t *from);
ors_wchar_t *ors_wcschr(const ors_wchar_t *s, ors_wchar_t c);
ors_wchar_t *ors_wcscpy(ors_wchar_t *to, const ors_wchar_t *from);
size_t ors_wcscspn(const ors_wchar_t *s, const ors_wchar_t *reject);
ors_wchar_t *ors_wcsncat(ors_wchar_t *to, const ors_wchar_t *from, size_t n);
int ors_wcsncmp(const ors_wchar_t *a, const ors_wchar_t *b, size_t n);
ors_wchar_t *ors_wcsncpy(ors_wchar_t *to, const ors_wchar_t *from, size_t n);
ors_wchar_t *ors_wcspbrk(const ors_wchar_t *s, const ors_wchar_t *accept);
ors_wchar_t *ors_wcsrchr(const ors_wchar_t *s, ors_wchar_t c);
size_t ors_wcsspn(const ors_wchar_t *s, const ors_wchar_t *accept);
ors_wchar_t *ors_wcstok(ors_wchar_t *s, const ors_wchar_t *delimiters, ors_wchar_t **position);
ors_wchar_t *ors_wcswcs(const ors_wchar_t *haystack, const ors_wchar_t *needle);

#ifdef __cplusplus
}
#endif
