/*
 * Resolves a host name to IPv4 text with getaddrinfo and then inet_ntop; a step that fails returns
 * "" and an error that failed() builds from the call's name and code.
 */
#include "daemon/peer/ReplaceClientAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "daemon/support/OmbrelMessages.h"

namespace {

constexpr int ERROR_FUNCTION_FAILED = MSG_FUNCTION_FAILED;

cu_error_t *failed(const char *call, int rc) {
  return pkgError(ERROR_FUNCTION_FAILED, MSG_FUNCTION_FAILED, "ReplaceConfig::getIpString", __LINE__, __FILE__,
                  nullptr, call, rc);
}

}  // namespace

std::string getIpString(const char *hostName, cu_error_t **error) {
  *error = nullptr;
  if (hostName == nullptr || *hostName == '\0') {
    *error = failed("getaddrinfo", EAI_NONAME);
    return "";
  }
  addrinfo hints{};
  // Limits the results to IPv4, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int rc = getaddrinfo(hostName, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = failed("getaddrinfo", rc);
    return "";
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  // The list is freed after inet_ntop has read the address from it, and before the test, so that
  // both outcomes release it.
  freeaddrinfo(found);
  if (!ok) {
    *error = failed("inet_ntop", 0);
    return "";
  }
  return text;
}
