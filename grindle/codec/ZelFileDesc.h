#pragma once
// File descriptors of the engine-file library: a file by name, or a standard stream the
// caller binds, read whole into a stream or written from one.
#include <cstdio>

#include "grindle/stream/ZelStream.h"

// How zel_openFileDesc opens a file.
inline constexpr int ZEL_FILE_READ = 1;   // an existing file, for reading
inline constexpr int ZEL_FILE_WRITE = 2;  // created or emptied, for writing

struct zel_fileDesc {
  char *pszName;  // the name of the opened file; null while the descriptor is bound
  FILE *pFile;    // the open file, or the stream the descriptor is bound to (may be null)
  int fOwnsFile;  // pFile was opened by zel_openFileDesc and is closed with the descriptor
};

extern "C" {

// A descriptor bound to `bound` (standard input or output, or null for none); the stream
// stays the caller's. Null when memory is exhausted.
zel_fileDesc *zel_createFileDesc(FILE *bound);

// Opens the file `name` in `mode` (ZEL_FILE_READ or ZEL_FILE_WRITE) in place of the bound
// stream. Non-zero on success; 0 (see zel_lastError) for a bad argument, a descriptor that
// has opened a file already, or a file that cannot be opened.
int zel_openFileDesc(zel_fileDesc *desc, const char *name, int mode);

// The whole rest of the descriptor's file as a stream of its own (free it with
// zel_deleteStream); an empty file gives an empty stream. Null when there is no file, it
// cannot be read or memory is exhausted.
zel_stream *zel_read_buffer(zel_fileDesc *desc);

// Writes the stream's data (start to end) to the descriptor's file and flushes it. Non-zero
// when every byte was written.
int zel_sendStream(const zel_stream *stream, zel_fileDesc *desc);

// Closes a file the descriptor opened and frees the descriptor; null is ignored.
void zel_deleteFileDesc(zel_fileDesc *desc);

}  // extern "C"
