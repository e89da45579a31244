#pragma once
// Argz vectors of the engine-file library: a list of texts kept one after another in one
// buffer, each NUL-terminated. Buffers come from zel_malloc and are freed with zel_free.
#include <cstddef>

// Splits `text` at every `separator` into a new argz buffer. Empty pieces (from a leading
// or trailing separator or from separators in a row) are left out, so "a,,b," gives "a"
// and "b". With no piece at all (also for a null text) the buffer is null and the size 0.
// Returns 0, or ENOMEM (buffer null, size 0) when memory is exhausted.
int zel_argz_create_sep(const char *text, int separator, char **argz, std::size_t *size);

// Number of texts in the buffer of `size` bytes.
std::size_t zel_argz_count(const char *argz, std::size_t size);

// Points argv[0 .. count-1] at the texts of the buffer and sets argv[count] to null;
// argv must have zel_argz_count + 1 slots.
void zel_argz_extract(const char *argz, std::size_t size, char **argv);
