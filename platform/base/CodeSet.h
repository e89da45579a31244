#pragma once
/* Code-set conversion between a code set and UTF-8, over iconv(3). C interface; a converter
 * may be shared by threads (conversions on it are serialised). */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cu_iconv cu_iconv_t;

/* Directions of a converter. */
enum {
  CU_ICONV_TO_UTF8 = 4,  /* from the code set to UTF-8 */
  CU_ICONV_FROM_UTF8 = 5 /* from UTF-8 to the code set */
};

/* Result codes. */
enum {
  CU_ICONV_OK = 0,
  CU_ICONV_NO_MEMORY = 15,
  CU_ICONV_NO_RESOURCE = 16,   /* no converter can be opened now (descriptors used up) */
  CU_ICONV_BAD_ARGUMENT = 17,  /* a null or unusable argument, no converter, or a text that is
                                  not valid in its code set or cannot be shown in the other */
  CU_ICONV_NOT_SUPPORTED = 18  /* no conversion between the code set and UTF-8 */
};

/* Opens a converter between `codeset` (null: the code set of the current locale) and UTF-8
 * in the given direction into *converter. */
int cu_iconv_open_1(const char *codeset, uint32_t direction, cu_iconv_t **converter);

/* Converts `input` into a newly allocated, zero-terminated text in *output (free it with
 * free()); *output is null after a failure. `input_length` gives the input's bytes; when it
 * is null or points to 0 the input is a zero-terminated text. When `output_length` is not
 * null it receives the output's length without the terminating zero. `options` is 0. */
int cu_iconv_str_1(cu_iconv_t *converter, uint32_t options, const char *input, size_t *input_length, char **output,
                   size_t *output_length);

/* Closes a converter; null is ignored. CU_ICONV_OK. */
int cu_iconv_close_1(cu_iconv_t *converter);

#ifdef __cplusplus
}
#endif
