#pragma once
// Counted allocations of the daemon and a hexadecimal dump of memory to the trace.
#include <atomic>
#include <string>

// Blocks handed out by nim_comm_malloc and not yet returned.
extern std::atomic<int> memchunks;

// Allocates `size` bytes into *block and returns it (null without memory, which is not
// counted); `tag` is not used.
void *nim_comm_malloc(void **block, int size, const char *tag);
// Frees a non-null block; counts down in every case.
void nim_comm_free(char *block);

// Traces `length` bytes at `address` as "dump_mem():" and lines of 16 bytes in hexadecimal
// and printable characters; the text is cut after 511 characters.
void dump_mem(const char *address, int length);
// The text dump_mem traces (without its prefix).
std::string dumpMemText(const char *address, int length);
