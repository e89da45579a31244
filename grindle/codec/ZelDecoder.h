#pragma once
// The engine-file library's decoder calls: the tables and the procedure of a preprocessed
// data vector (zel_preprocessStream) printed into an output stream, as a listing or in the
// text form.
#include <cstddef>

#include "grindle/stream/ZelStream.h"

// Mode bits of the walks.
inline constexpr int ZEL_MODE_TERSE = 1;   // text form: operands at their defaults left out;
                                           // listing: instruction names only
inline constexpr int ZEL_MODE_SOURCE = 2;  // the text form, which encodes back to the vector

// Event flag of zel_walk_through: names of event-table columns from the library's variable
// table follow each event table's head as comments.
inline constexpr int ZEL_WALK_EVENT_NAMES = -1;

extern "C" {

// Appends the vector's signature and its tables to `out`, which grows when it owns its
// data. 0 when the walk printed them; non-zero (see zel_lastError) for a bad argument, a
// vector that cannot be decoded or an output that cannot take the text.
int zel_walk_through(zel_cstream *cstream, zel_stream *out, int eventFlag, int mode);

// Appends the vector's procedure, with its embedded global procedures, to `out`; results as
// zel_walk_through.
int zel_walk_throughI(zel_cstream *cstream, zel_stream *out, int mode);

// Why the vector of `length` bytes is no valid data vector, as far as the decoder can tell
// (its reason, or a general text when the decoder finds none). Also the new zel_lastError.
const char *zel_vectorFault(const void *buffer, std::size_t length);

}  // extern "C"
