#pragma once
// The byte form of requests and answers between processes: a resource manager and the
// clients and peers that reach it through dorvd. Integers are little-endian; values
// carry their data type; structured data may nest (at most RM_CODEC_DEPTH levels).
// Decoding checks every count and length against the bytes it has, so a hostile frame
// gives RMCodecError and never an oversized allocation.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/hubclient/ValueWire.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

inline constexpr int RM_CODEC_DEPTH = dorv_hub::VALUE_WIRE_DEPTH;

class RMCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string RMEncodeRequest(const RMRequest &request);
RMRequest RMDecodeRequest(std::string_view bytes);
std::string RMEncodeAnswer(const RMAnswer &answer);
RMAnswer RMDecodeAnswer(std::string_view bytes);

}  // namespace dorv_rmf2v
