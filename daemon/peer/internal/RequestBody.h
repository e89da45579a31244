#pragma once
// Checks the body of a replicated request message (SENDREQ_MSGID) before it is applied: the
// 20-byte resource handle, priority, action, token, the source text with its length and
// zero, the node ids, and, when the cluster writes them, the user id and comments, with the
// ranges of priority and action (the model's reader, RequestMessage.h). Every length is
// checked against the body, so a short or inconsistent body is refused whole.
#include <cstddef>

// `userFields`: the cluster runs at the code level that writes the user id and comments.
bool isValidRequestBody(const char *body, size_t length, bool userFields);
