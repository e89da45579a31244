// A node's program that resolves names through the system resolver, as any program dorvd
// starts would: one line per argument on its output, "<name> <address> <name of the
// address>" (getaddrinfo, then getnameinfo back) or "<name> unresolved". It then exits
// 255 so that dorvd leaves it down.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(argv[i], nullptr, &hints, &found) != 0 || !found) {
      std::printf("%s unresolved\n", argv[i]);
      continue;
    }
    char address[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, address, sizeof address);
    char name[NI_MAXHOST] = "?";
    ::getnameinfo(found->ai_addr, found->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD);
    std::printf("%s %s %s\n", argv[i], address, name);
    ::freeaddrinfo(found);
  }
  std::fflush(stdout);
  return 255;
}
