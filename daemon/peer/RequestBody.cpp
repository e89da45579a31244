/*
 * Tells whether a request body can be read, discarding the message read from it.
 */
#include "daemon/peer/internal/RequestBody.h"

#include "daemon/model/RequestMessage.h"

bool isValidRequestBody(const char *body, size_t length, bool userFields) {
  RequestMessage message;
  return readRequestBody(body, length, userFields, message);
}
