/*
 * Passes requests to the C heap, asking for 1 byte instead of 0 because malloc(0) may return null.
 */
#include "platform/grindle/vstring/ZelMemory.h"

#include <cstdlib>

void *zel_malloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void zel_free(void *block) { std::free(block); }
