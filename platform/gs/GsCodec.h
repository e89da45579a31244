#pragma once
// Byte form of requests, replies and notifications, for carrying them over a connection.
// The frame around them (length, version word) is the carrier's. Decoding checks every
// length against the group-services limits and the remaining bytes, so a malformed or
// hostile payload is refused (false) and never makes the reader allocate without bound.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/gs/GsTransport.h"

namespace dorv_gs {

// Longest membership or provider list accepted in a payload.
inline constexpr uint32_t MAX_LISTED_PROVIDERS = 65536;

std::vector<uint8_t> encode(const Request &request);
std::vector<uint8_t> encode(const Reply &reply);
std::vector<uint8_t> encode(const ha_gs_notification_t &notification);

bool decode(std::span<const uint8_t> bytes, Request &out);
bool decode(std::span<const uint8_t> bytes, Reply &out);
bool decode(std::span<const uint8_t> bytes, ha_gs_notification_t &out);

}  // namespace dorv_gs
