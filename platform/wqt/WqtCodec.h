#pragma once
// The byte form of WQT requests, answers and events between a session and dorvd.
// Integers are little-endian (platform/hubclient/Wire.h); every value carries its data
// type; structured data nests at most WQT_CODEC_DEPTH levels. Decoding checks every count
// and length against the bytes it has and refuses unknown kinds and types, text with a
// zero byte and trailing bytes, so hostile bytes give WqtCodecError and never an oversized
// allocation or a read past the end.
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/hubclient/ValueWire.h"
#include "platform/wqt/WqtClassCatalog.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_wqt {

inline constexpr int WQT_CODEC_DEPTH = dorv_hub::VALUE_WIRE_DEPTH;

class WqtCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string encodeWqtRequest(const WqtRequest &request);
WqtRequest decodeWqtRequest(std::string_view bytes);
std::string encodeWqtAnswer(const WqtAnswer &answer);
WqtAnswer decodeWqtAnswer(std::string_view bytes);
std::string encodeWqtEvent(const WqtEvent &event);
WqtEvent decodeWqtEvent(std::string_view bytes);
std::string encodeWqtReport(const WqtReport &report);
WqtReport decodeWqtReport(std::string_view bytes);
std::string encodeWqtSchema(const WqtClassSchema &schema);
WqtClassSchema decodeWqtSchema(std::string_view bytes);

}  // namespace dorv_wqt
