/*
 * Ties each record type to the library function that deletes it, by passing that function to one
 * deleter template as a template argument.
 */
#pragma once
// Owners of the engine-file library's records, so that every way out of a tool frees them.
#include <memory>

#include "grindle/codec/ZelEncoder.h"
#include "grindle/codec/ZelFileDesc.h"
#include "grindle/stream/ZelStream.h"
#include "platform/grindle/vstring/VarString.h"

// The deleter stores no function pointer, so a unique_ptr can default-construct it from its type
// alone. Delete is not called for null, since unique_ptr runs its deleter for non-null pointers
// only.
template <auto Delete>
struct ZelDeleter {
  template <class T>
  void operator()(T *record) const {
    Delete(record);
  }
};

using ZelFileDescPtr = std::unique_ptr<zel_fileDesc, ZelDeleter<zel_deleteFileDesc>>;
using ZelStreamPtr = std::unique_ptr<zel_stream, ZelDeleter<zel_deleteStream>>;
using ZelCStreamPtr = std::unique_ptr<zel_cstream, ZelDeleter<zel_deleteCStream>>;
using ZelTraceHandlerPtr = std::unique_ptr<zel_traceHandler, ZelDeleter<zel_deleteTraceHandler>>;
using ZelInstructionStreamPtr = std::unique_ptr<zel_instructionStream, ZelDeleter<zel_deleteInstructionStream>>;
using ZelVarStringPtr = std::unique_ptr<zel_VarString, ZelDeleter<zel_deleteVarString>>;
