// The ICMP echo that checks a destination before a connect. One raw socket serves every ping
// of the process; a lock keeps two transports from pinging over it at the same time.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "event_delivery/ipc/EipcSocket.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Runtime.h"

namespace {

constexpr const char *MODULE = "ed_socket_impl";
// The reply buffer must also hold the IP header that a raw socket delivers: with the usual 20
// bytes, an echoed packet takes 52 of the 64.
constexpr int ECHO_SIZE = 32, REPLY_SIZE = 64, WATCH_MS = 100;
constexpr unsigned char ECHO_REQUEST = 8, ECHO_REPLY = 0, UNREACHABLE = 3, TIME_EXCEEDED = 11;
constexpr char ECHO_TEXT[] = "YRN ping";

// Guards the socket and the sequence number below, and is held for the whole of a ping.
std::mutex gPingLock;
int gPingSocket = -1;
// Raised before each echo, so a late answer to an earlier ping doesn't match; after 65535 it wraps
// to 0.
unsigned short gSequence = 0;

unsigned short word(const unsigned char *at) {
  unsigned short value;
  memcpy(&value, at, sizeof value);
  return ntohs(value);
}

void putWord(unsigned char *at, unsigned short value) {
  value = htons(value);
  memcpy(at, &value, sizeof value);
}

// The raw socket, made on first use; -1 when it cannot be.
int pingSocket() {
  // A failed creation leaves -1 here, so the next ping tries again.
  if (gPingSocket >= 0) return gPingSocket;
  ED_TRACE(ED_TR1, MODULE, "Creating raw socket");
  int protocol = event_delivery::ipc::protocolNumber("icmp");
  if (protocol < 0) {
    ED_TRACE(ED_ERR, MODULE, "Error - icmp unknown protocol");
    return -1;
  }
  gPingSocket = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (gPingSocket < 0) ED_TRACE(ED_ERR, MODULE, "Error creating raw socket");
  return gPingSocket;
}

// What one packet read from the socket says: 1 a matching answer (result set), 0 a packet of
// another ping, -1 a read failure.
int readAnswer(int fd, unsigned short id, unsigned short sequence, int &result) {
  unsigned char packet[REPLY_SIZE];
  ssize_t got;
  do got = recv(fd, packet, sizeof packet, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  // The low four bits of the first byte count 4-byte words: 0x45 gives 5, a header of 20 bytes.
  const int headerLength = (packet[0] & 0x0f) * 4;
  ED_TRACE(ED_TR2, MODULE, "eip_hl = %d, hlen = %d\n", packet[0] & 0x0f, headerLength);
  // The id and sequence are read from the 8-byte ICMP header, so a shorter packet is skipped.
  if (got < headerLength + 8) return 0;
  const unsigned char *icmp = packet + headerLength;
  ED_TRACE(ED_TR2, MODULE, "id [%d], seq [%d], type [%d]\n", word(icmp + 4), word(icmp + 6), icmp[0]);
  // A raw ICMP socket also sees answers meant for other processes; id and sequence pick out this
  // ping's own.
  if (word(icmp + 4) != id || word(icmp + 6) != sequence) {
    ED_TRACE(ED_TR2, MODULE, "invalid response - skip it");
    return 0;
  }
  if (icmp[0] == ECHO_REPLY) {
    ED_TRACE(ED_TR1, MODULE, "echo reply received - return success");
    // The packet length serves as the positive "reachable" result.
    result = static_cast<int>(got);
  } else if (icmp[0] == UNREACHABLE) {
    ED_TRACE(ED_WNG, MODULE, "destination unreachable received - code %d - return error", icmp[1]);
    result = -1;
  } else if (icmp[0] == TIME_EXCEEDED) {
    ED_TRACE(ED_WNG, MODULE, "timeout exceeded received - return error");
    result = -1;
  } else {
    // Any other type counts as reachable too, such as our own echo request read back when the host
    // pings itself.
    result = static_cast<int>(got);
  }
  return 1;
}

}  // namespace

extern "C" {

// The Internet checksum: the inverted ones' complement sum of 16-bit words. The words are added in
// memory order and the result is stored the same way, so no byte swap is needed.
unsigned short in_cksum(const void *bytes, int length) {
  const auto *at = static_cast<const unsigned char *>(bytes);
  unsigned long sum = 0;
  for (; length > 1; length -= 2, at += 2) {
    unsigned short value;
    memcpy(&value, at, sizeof value);
    sum += value;
  }
  if (length == 1) sum += *at;
  // Folds the carries back into the low 16 bits. The second fold catches a carry made by the
  // first: 0x2fffe becomes 0x10000, then 0x10001, and its low half inverted is 0xfffe.
  sum = (sum >> 16) + (sum & 0xffff);
  sum += sum >> 16;
  return static_cast<unsigned short>(~sum);
}

void ed_get_time(struct timeval *start) { gettimeofday(start, nullptr); }

long ed_diff_time(const struct timeval *start) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  long seconds = now.tv_sec - start->tv_sec;
  // Counts whole seconds elapsed, borrowing one when the microseconds fall short: from 10.9 to
  // 12.1 is 2 - 1 = 1.
  return now.tv_usec - start->tv_usec < 0 ? seconds - 1 : seconds;
}

int ed_ping(in_addr_t address, int seconds) {
  // A time of 0 turns the check off: the address is reported reachable and nothing is sent.
  if (seconds == 0) return 1;
  // Another thread's ping waits here until this one ends, so neither can read away the other's
  // answer.
  std::lock_guard<std::mutex> hold(gPingLock);
  int fd = pingSocket();
  if (fd < 0) return -1;
  const unsigned short id = static_cast<unsigned short>(getpid());
  const unsigned short sequence = ++gSequence;
  unsigned char echo[ECHO_SIZE] = {};
  echo[0] = ECHO_REQUEST;
  putWord(echo + 4, id);
  putWord(echo + 6, sequence);
  memcpy(echo + 8, ECHO_TEXT, sizeof ECHO_TEXT - 1);
  // Computed while the checksum field is still 0, as the algorithm requires, so every other field
  // must be filled in before this.
  const unsigned short sum = in_cksum(echo, ECHO_SIZE);
  memcpy(echo + 2, &sum, sizeof sum);
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  ED_TRACE(ED_TR1, MODULE, "calling sendto with id [%d] and seq [%d]", id, sequence);
  ssize_t rc = sendto(fd, echo, sizeof echo, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  ED_TRACE(ED_TR1, MODULE, "send to returned with rc = %d", static_cast<int>(rc));
  if (rc < 0) return -1;
  ED_TRACE(ED_TR1, MODULE, "Wait for response for %d seconds", seconds);
  struct timeval start;
  ed_get_time(&start);
  // Stays true while nothing arrives and turns false with the first packet that isn't ours; it
  // separates the 0 and -1 results at the end.
  bool lastMatched = true;
  // Each poll waits at most 100 ms, so the time limit is checked again even when no packet comes;
  // ed_sleep is called once each time the elapsed seconds grow.
  for (long yielded = 0, elapsed; (elapsed = ed_diff_time(&start)) < seconds;) {
    if (elapsed > yielded) {
      yielded = elapsed;
      ed_sleep(0, 0);
    }
    struct pollfd entry {fd, POLLIN, 0};
    if (poll(&entry, 1, WATCH_MS) <= 0) continue;
    int result = 0;
    int answer = readAnswer(fd, id, sequence, result);
    if (answer < 0) return -1;
    if (answer > 0) return result;
    // A packet that doesn't match doesn't end the ping; the loop goes on within the same time
    // limit.
    lastMatched = false;
  }
  // Both values mean no answer in time: 0 after silence, -1 when only packets of others came in.
  return lastMatched ? 0 : -1;
}

}  // extern "C"
