/*
 * Answers portmapper calls on a loopback UDP socket from one thread, which the constructor starts
 * and the destructor joins. serve() turns each datagram into host-order words, reply() checks them
 * and works on the table, and serve() then sends, spoils, delays or drops the result as answer_
 * says. The table and the call counters are shared with the test's thread under lock_, while the
 * answer mode, its delay and the stop flag are atomics.
 */
#include "event_delivery/testing/TestPortmapper.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace event_testing {

namespace {

constexpr uint32_t CALL = 0, REPLY = 1, ACCEPTED = 0, SUCCESS = 0, PROG_UNAVAIL = 1, PROG_MISMATCH = 2,
                   PROC_UNAVAIL = 3, GARBAGE_ARGS = 4;
constexpr uint32_t PORTMAPPER = 100000, VERSION = 2;
enum Procedure : uint32_t { NULLPROC = 0, SET = 1, UNSET = 2, GETPORT = 3 };

}  // namespace

TestPortmapper::TestPortmapper() {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  // Port 0 in the address lets the system choose, and getsockname tells which it took; port_ stays
  // 0 when either call fails.
  if (bind(socket_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
      getsockname(socket_, reinterpret_cast<sockaddr *>(&at), &size) == 0)
    port_ = ntohs(at.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TestPortmapper::~TestPortmapper() {
  // serve() sees the flag when its 20 ms poll runs out. The socket is closed after the join
  // because the thread polls it until then.
  stop_ = true;
  thread_.join();
  close(socket_);
}

void TestPortmapper::answer(Answer how, std::chrono::milliseconds lateBy) {
  // The delay is stored first, so a thread that sees LATE also sees the delay that belongs to it.
  lateMs_ = lateBy.count();
  answer_ = how;
}

void TestPortmapper::add(const Mapping &mapping) {
  std::lock_guard<std::mutex> hold(lock_);
  mappings_.push_back(mapping);
}

std::vector<Mapping> TestPortmapper::mappings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return mappings_;
}

size_t TestPortmapper::calls(uint32_t procedure) const {
  std::lock_guard<std::mutex> hold(lock_);
  return procedure < 6 ? calls_[procedure] : 0;
}

// The reply words of a call (host order), or none when it is to be dropped. The call is
// xid, CALL, RPC version 2, program, version, procedure, credentials and verifier (flavour,
// length, body), then the arguments.
std::vector<uint32_t> TestPortmapper::reply(const std::vector<uint32_t> &call, size_t words) {
  // Six fixed words and two empty auth fields of two words each make 10, the shortest call.
  if (words < 10 || call[1] != CALL) return {};
  size_t at = 6;
  for (int auth = 0; auth < 2; ++auth) {
    if (at + 2 > words) return {};
    // Bodies are padded to whole words: a length of 5 gives (5 + 3) / 4 = 2 words, so at goes from
    // 6 to 10.
    at += 2 + (call[at + 1] + 3) / 4;
  }
  auto accepted = [&](std::initializer_list<uint32_t> rest) {
    std::vector<uint32_t> out = {call[0], REPLY, ACCEPTED, 0, 0};
    out.insert(out.end(), rest);
    return out;
  };
  if (call[3] != PORTMAPPER) return accepted({PROG_UNAVAIL});
  if (call[4] != VERSION) return accepted({PROG_MISMATCH, VERSION, VERSION});
  const uint32_t procedure = call[5];
  std::lock_guard<std::mutex> hold(lock_);
  if (procedure < 6) ++calls_[procedure];
  if (procedure == NULLPROC) return accepted({SUCCESS});
  if (procedure > GETPORT) return accepted({PROC_UNAVAIL});
  if (at + 4 > words) return accepted({GARBAGE_ARGS});
  const Mapping asked{call[at], call[at + 1], call[at + 2], call[at + 3]};
  // UNSET takes a mapping out whatever its protocol; SET and GETPORT match one protocol.
  auto same = [&](const Mapping &m) {
    return m.program == asked.program && m.version == asked.version &&
           (procedure == UNSET || m.protocol == asked.protocol);
  };
  if (procedure == SET) {
    const bool taken = std::any_of(mappings_.begin(), mappings_.end(), same);
    if (!taken) mappings_.push_back(asked);
    return accepted({SUCCESS, taken ? 0u : 1u});
  }
  if (procedure == UNSET) {
    const auto before = mappings_.size();
    mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(), same), mappings_.end());
    return accepted({SUCCESS, mappings_.size() != before ? 1u : 0u});
  }
  auto found = std::find_if(mappings_.begin(), mappings_.end(), same);
  // Port 0 is how GETPORT says that nothing is registered.
  return accepted({SUCCESS, found == mappings_.end() || answer_ == Answer::ZERO_PORT ? 0u : found->port});
}

void TestPortmapper::serve() {
  while (!stop_) {
    struct pollfd entry {socket_, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    uint32_t buffer[256];
    struct sockaddr_in from {};
    socklen_t size = sizeof from;
    ssize_t n = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
    if (n < 4) continue;
    std::vector<uint32_t> call(static_cast<size_t>(n) / 4);
    for (size_t i = 0; i < call.size(); ++i) call[i] = ntohl(buffer[i]);
    std::vector<uint32_t> words = reply(call, call.size());
    // Read after reply(), so a SET changes the table and a call is counted even when the answer is
    // then dropped.
    const Answer how = answer_;
    if (words.empty() || how == Answer::SILENT) continue;
    if (how == Answer::GARBAGE) words.resize(3);  // the xid, then a reply cut short
    if (how == Answer::LATE) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs_.load()));
    for (uint32_t &word : words) word = htonl(word);
    sendto(socket_, words.data(), words.size() * 4, 0, reinterpret_cast<sockaddr *>(&from), size);
  }
}

}  // namespace event_testing
