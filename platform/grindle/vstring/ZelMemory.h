#pragma once
// The engine-file library's own heap: buffers the library hands out (argz buffers and
// their pointer arrays) are taken and given back through these two calls.
#include <cstddef>

// A block of at least `size` bytes, or null when the heap is exhausted. A size of 0
// still gives a distinct block that zel_free accepts.
void *zel_malloc(std::size_t size);

// Gives a block from zel_malloc back; null is ignored.
void zel_free(void *block);
