#pragma once
// The address of a node for a WQT session to it, resolved from its host name. Safe on
// concurrent framework threads (getaddrinfo and inet_ntop keep no shared state).
#include <string>

#include "platform/base/CuError.h"

// The first IPv4 address of `hostName` as dotted text; "" with *error set (owned by the
// caller) when there is no name or it does not resolve.
std::string getIpString(const char *hostName, cu_error_t **error);
