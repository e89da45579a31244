#pragma once
// Small helpers over Unix stream sockets shared by the hub and its clients.
#include <string>
#include <string_view>

namespace dorv_hub {

// Connects to the socket at path; throws HubError with the system's reason on failure.
int connectUnix(const std::string &path);
// Writes all bytes (retrying on EINTR and short writes, without SIGPIPE); false when the
// peer is gone.
bool writeAll(int fd, std::string_view bytes);

}  // namespace dorv_hub
