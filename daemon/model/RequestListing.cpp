// The listing of an object's requests in effect: text lines, or structured data flattened
// into one buffer (an array of structured data). The listing goes to clients, so where a
// value would point into the buffer it holds the offset from the buffer's start instead:
// no daemon address leaves the process.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/model/RequestMessage.h"
#include "daemon/model/ResBase.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"

namespace {
constexpr size_t align8(size_t size) { return (size + 7) & ~size_t{7}; }

void *newBuffer(size_t size) {
  void *buffer = std::calloc(1, size);
  if (buffer == nullptr) throw dorv_rmf2v::RMOperError("ResBase::listRequest", __LINE__, __FILE__, "malloc", ENOMEM);
  return buffer;
}

std::string textLine(const request &req, bool rg, bool userFields) {
  std::string line = "priority::" + std::to_string(static_cast<int>(req.priority)) +
                     "::action::" + std::to_string(static_cast<int>(req.action)) + "::source::" +
                     (req.source != nullptr ? req.source : "") + "::";
  char number[32];
  if (rg) {
    line += "nodes::{";
    bool first = true;
    for (uint64_t id : req.nodeIdList()) {
      std::snprintf(number, sizeof number, "%" PRIx64, id);
      line += (first ? "" : ",") + std::string(number);
      first = false;
    }
    line += "}::";
  }
  std::snprintf(number, sizeof number, "%08x", req.flag);
  line += "flag::" + std::string(number) + "::token::";
  const token_t token = req.token != nullptr ? *req.token : token_t{};
  const auto *bytes = reinterpret_cast<const unsigned char *>(&token);
  for (size_t i = 0; i < sizeof token; ++i) {
    std::snprintf(number, sizeof number, "%02x", bytes[i]);
    line += number;
  }
  if (userFields) {
    line += "::UserID::" + std::string(req.userID != nullptr ? req.userID : "");
    line += "::Comments::" + std::string(req.comments != nullptr ? req.comments : "");
  }
  return line + "\n";
}

zv_structured_data_t *valueOf(const request &req, bool rg, bool userFields) {
  using namespace dorv_rmf2v;
  const char *source = req.source != nullptr ? req.source : "";
  zv_value_t ids{};
  ids.array = req.nodeIDs != nullptr ? req.nodeIDs : cu_ptr_empty_array_1;
  const RMSdImm nodes{ZV_UINT64_ARRAY, ids};
  const char *user = req.userID != nullptr ? req.userID : "";
  const char *comments = req.comments != nullptr ? req.comments : "";
  if (rg && userFields)
    return RMMakeSdImm(7, {RMImmU32(req.priority), RMImmU32(req.action), RMImmText(source), nodes, RMImmU32(req.flag),
                           RMImmText(user), RMImmText(comments)});
  if (rg) return RMMakeSdImm(5, {RMImmU32(req.priority), RMImmU32(req.action), RMImmText(source), nodes, RMImmU32(req.flag)});
  if (userFields)
    return RMMakeSdImm(6, {RMImmU32(req.priority), RMImmU32(req.action), RMImmText(source), RMImmU32(req.flag),
                           RMImmText(user), RMImmText(comments)});
  return RMMakeSdImm(4, {RMImmU32(req.priority), RMImmU32(req.action), RMImmText(source), RMImmU32(req.flag)});
}

// Bytes a value's pointee takes in the flat buffer (0 for a number).
size_t pointeeSize(zv_data_type_t type, const zv_value_t &value) {
  return align8(dorv_rmf2v::RMSizeValue(type, value) - sizeof(zv_value_t));
}

size_t sdHeaderSize(const zv_structured_data_t *sd) {
  return align8(sizeof(zv_structured_data_t) + sizeof(zv_sd_element_t) * (sd->element_count ? sd->element_count - 1 : 0));
}

size_t flatSize(const zv_structured_data_t *sd) {
  size_t size = sdHeaderSize(sd);
  for (uint32_t i = 0; i < sd->element_count; ++i) size += pointeeSize(sd->elements[i].data_type, sd->elements[i].value);
  return size;
}

// The place `at` in the buffer as its offset from the buffer's start `base`.
uint64_t offsetIn(const char *base, const char *at) { return static_cast<uint64_t>(at - base); }

// Copies `sd` to `at`, its texts and number arrays after it, each named by its offset in
// the buffer that starts at `base`; answers the end of what it wrote.
char *flatten(const zv_structured_data_t *sd, char *at, const char *base) {
  auto *copy = reinterpret_cast<zv_structured_data_t *>(at);
  const size_t header = sdHeaderSize(sd);
  std::memcpy(copy, sd, sizeof(zv_structured_data_t) + sizeof(zv_sd_element_t) * (sd->element_count ? sd->element_count - 1 : 0));
  char *next = at + header;
  for (uint32_t i = 0; i < sd->element_count; ++i) {
    const zv_sd_element_t &from = sd->elements[i];
    const size_t bytes = dorv_rmf2v::RMSizeValue(from.data_type, from.value) - sizeof(zv_value_t);
    if (bytes == 0) {
      if (cu_dtc_table_1[from.data_type].properties & ZV_DTP_POINTER) copy->elements[i].value.u64 = 0;
      continue;
    }
    // Texts and arrays of numbers own one block each, copied whole.
    std::memcpy(next, from.data_type == ZV_CHAR_PTR ? static_cast<const void *>(from.value.text)
                                                    : static_cast<const void *>(from.value.array),
                bytes);
    copy->elements[i].value.u64 = offsetIn(base, next);
    next += align8(bytes);
  }
  return next;
}
}  // namespace

void ResBase::listRequest(void *&packet, uint32_t &totalLen, int which, bool rg) {
  packet = nullptr;
  totalLen = 0;
  if (which != 0 && which != 1) return;
  const bool userFields = userFieldsEnabled();
  std::lock_guard<std::mutex> guard(its_ReqLock);
  if (which == 1) {
    std::string text;
    for (const std::unique_ptr<request> &req : itsRequests) text += textLine(*req, rg, userFields);
    packet = newBuffer(text.size() + 2);
    std::memcpy(packet, text.data(), text.size());
    totalLen = static_cast<uint32_t>(text.size());
    return;
  }
  // No requests, no structured listing (the text form of none is empty too).
  if (itsRequests.empty()) return;
  std::vector<dorv_rmf2v::RMSdPtr> values;
  for (const std::unique_ptr<request> &req : itsRequests) values.emplace_back(valueOf(*req, rg, userFields));
  const size_t slots = align8(8 + 8 * values.size());
  size_t size = slots;
  for (const dorv_rmf2v::RMSdPtr &value : values) size += flatSize(value.get());
  auto *array = static_cast<zv_array_t *>(newBuffer(size < sizeof(zv_array_t) ? sizeof(zv_array_t) : size));
  array->element_count = static_cast<uint32_t>(values.size());
  const char *base = reinterpret_cast<const char *>(array);
  char *at = reinterpret_cast<char *>(array) + slots;
  for (size_t i = 0; i < values.size(); ++i) {
    array->elements[i].u64 = offsetIn(base, at);
    at = flatten(values[i].get(), at, base);
  }
  packet = array;
  totalLen = static_cast<uint32_t>(size);
}
