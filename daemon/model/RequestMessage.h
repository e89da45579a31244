#pragma once
// The body of a replicated request message: the target's handle, priority, action,
// token, source, the node ids of a move and, at the code level that has them, the user id
// and comments, then zero spare bytes. Numbers are in the host's byte order, as in every
// peer message. The reader checks the body field by field, the values' ranges (priority,
// action, the scheduled mark) and the texts (a stored source, user id and comments the
// listing can carry): a body that fails is refused whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/model/Request.h"
#include "platform/base/ResourceHandle.h"

struct RequestMessage {
  zv_resource_handle_t handle{};
  uint32_t priority = 0;
  // The action without the scheduled mark; REQUEST_REMOVE_MOVE stays as it is.
  uint32_t action = REQUEST_REMOVE_MOVE;
  bool scheduled = false;
  token_t token{};
  std::string source;
  std::vector<uint64_t> nodeIds;
  std::string userID;
  std::string comments;
};

// The code level (1.2.0.4) from which bodies carry the user id and comments.
inline constexpr uint32_t REQUEST_USER_FIELDS_CODE = 0x01020004;

// Spare bytes at the end of a body: 10, or 20 when a submission carries the user fields.
inline constexpr size_t REQUEST_SPARE = 10;
inline constexpr size_t REQUEST_SPARE_WITH_USER = 20;

// The body of `message` (its action written as given, the scheduled mark added when set).
std::vector<char> writeRequestBody(const RequestMessage &message, bool userFields, size_t spare);

// Reads a body; false when a field is short or inconsistent, or a value out of range.
bool readRequestBody(const char *body, size_t length, bool userFields, RequestMessage &out);

// A text the listing's line format can carry: no "::" and no line end.
bool listableText(const std::string &text);

// The source as stored: "Operator", "ExtSched" or "Automation" when `input` equals one of
// them without regard to case, "UNKNOWN" otherwise.
const char *normalisedSource(const char *input);
