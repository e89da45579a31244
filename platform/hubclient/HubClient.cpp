/*
 * Shares one socket between many sending threads and one reader thread. A request registers a tag
 * in pending_, sends its frame and sleeps; the reader cuts the input into frames, and deliver
 * hands each to the request with its tag or to its channel's queue. When input ends, the reader
 * clears open_ and wakes everyone, so no wait outlasts the connection. The hello is itself a
 * request, so the reader must already run when it is sent.
 */
#include "platform/hubclient/HubClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

namespace {
std::string requireEnv(const char *name) {
  const char *v = std::getenv(name);
  // An empty variable counts as missing.
  if (!v || !*v) throw HubError(std::string("environment variable ") + name + " is not set");
  return v;
}
}  // namespace

std::unique_ptr<HubClient> HubClient::connectFromEnvironment() {
  std::string socket = requireEnv(HUB_SOCKET_ENV);
  std::string node = requireEnv(NODE_NAME_ENV);
  std::string program = requireEnv(PROGRAM_ENV);
  std::string token = requireEnv(HUB_TOKEN_ENV);
  std::unique_ptr<HubClient> client(new HubClient(connectUnix(socket)));
  // If the hello throws, the unique_ptr destroys the client, which also stops the reader thread.
  client->hello(ROLE_PROGRAM, node, program, token);
  return client;
}

std::unique_ptr<HubClient> HubClient::connectAsClient(const std::string &socketPath,
                                                      const std::string &node,
                                                      const std::string &program) {
  std::unique_ptr<HubClient> client(new HubClient(connectUnix(socketPath)));
  client->hello(ROLE_CLIENT, node, program, "");
  return client;
}

HubClient::HubClient(int fd) : fd_(fd) {
  // Started in the body, when the members the thread uses are already initialised.
  reader_ = std::thread([this] { readLoop(); });
}

HubClient::~HubClient() {
  // The shutdown wakes the reader from its read. The descriptor is closed only after the join, so
  // its number cannot be reused while the reader still uses it.
  close();
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

void HubClient::hello(uint16_t role, const std::string &node, const std::string &program,
                      const std::string &token) {
  WireWriter w;
  w.u16(role).str(node).str(program).str(token);
  Reply reply = request(CHANNEL_SESSION, SESSION_HELLO, w.take());
  WireReader r(reply.body);
  // Fields must be read in the order the hub writes them.
  identity_.node = r.str();
  identity_.nodeNumber = r.u16();
  identity_.nodeId = r.u64();
  identity_.clusterName = r.str();
  identity_.program = r.str();
  identity_.platformVersion = r.str();
}

void HubClient::send(const Frame &frame) {
  std::string bytes = encodeFrame(frame);
  // Keeps the bytes of two frames from interleaving; encoding needs no lock and is done before.
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (!writeAll(fd_, bytes)) throw HubError("connection to dorvd lost");
}

Reply HubClient::request(uint16_t channel, uint32_t type, std::string body,
                         std::chrono::milliseconds timeout) {
  uint32_t tag;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!open_) throw HubError("connection to dorvd lost");
    tag = nextTag_++;
    // After 0xFFFFFFFF the counter wraps to 0, which marks notifications, so it moves on to 1.
    if (nextTag_ == 0) nextTag_ = 1;
    // The entry must exist before the frame is sent, as the reply can arrive before send returns
    // and deliver drops tags it does not know.
    pending_[tag];
  }
  try {
    send(Frame{channel, type, tag, std::move(body)});
  } catch (...) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    pending_.erase(tag);
    throw;
  }
  std::unique_lock<std::mutex> lock(stateMutex_);
  // True when the answer came or the connection ended, false when time ran out; the error below is
  // chosen from this.
  bool answered = answered_.wait_for(lock, timeout, [&] {
    return pending_[tag].answer.has_value() || !open_;
  });
  Pending p = std::move(pending_[tag]);
  // Removed on timeout too, so a late reply finds no entry and is discarded.
  pending_.erase(tag);
  lock.unlock();
  if (!p.answer) {
    throw HubError(answered ? "connection to dorvd lost" : "no answer from dorvd in time",
                   answered ? 0u : static_cast<uint32_t>(ERROR_TIMEOUT));
  }
  if (p.answer->type == TYPE_ERROR) {
    WireReader r(p.answer->body);
    // Read in its own statement because the code precedes the message in the body and argument
    // evaluation order is not fixed.
    uint32_t code = r.u32();
    throw HubError(r.str(), code);
  }
  return Reply{std::move(p.pieces), std::move(p.answer->body)};
}

void HubClient::notify(uint16_t channel, uint32_t type, std::string body) {
  send(Frame{channel, type, 0, std::move(body)});
}

std::optional<Frame> HubClient::nextNotification(
    uint16_t channel, std::optional<std::chrono::milliseconds> timeout) {
  if (channel >= CHANNEL_COUNT) return std::nullopt;
  std::unique_lock<std::mutex> lock(stateMutex_);
  auto ready = [&] { return !queues_[channel].empty() || !open_; };
  if (timeout) {
    queued_[channel].wait_for(lock, *timeout, ready);
  } else {
    queued_[channel].wait(lock, ready);
  }
  // The queue decides, not open_, so frames queued before the connection ended are still handed
  // out.
  if (queues_[channel].empty()) return std::nullopt;
  Frame f = std::move(queues_[channel].front());
  queues_[channel].pop_front();
  return f;
}

bool HubClient::connected() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return open_;
}

void HubClient::close() {
  ::shutdown(fd_, SHUT_RDWR);
}

void HubClient::deliver(Frame frame) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  bool answer = frame.type == TYPE_REPLY || frame.type == TYPE_ERROR;
  // A frame with a tag but another type falls through to the channel queue.
  if (frame.tag != 0 && (answer || frame.type == TYPE_REPLY_PIECE)) {
    auto it = pending_.find(frame.tag);
    if (it == pending_.end()) return;  // the requester gave up waiting
    if (answer) {
      it->second.answer = std::move(frame);
      // All requests share this condition variable, so each waiter must wake and check its own
      // tag.
      answered_.notify_all();
    } else {
      WireReader r(frame.body);
      it->second.pieces.push_back(r.str());
    }
  } else if (frame.channel < CHANNEL_COUNT) {
    uint16_t channel = frame.channel;
    queues_[channel].push_back(std::move(frame));
    queued_[channel].notify_one();
  }
}

void HubClient::readLoop() {
  FrameReader reader;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    // One read may bring several frames or only part of one; the reader keeps the rest for the
    // next round.
    while (auto frame = reader.next()) {
      try {
        deliver(std::move(*frame));
      } catch (const HubError &) {
        // A piece whose body cannot be decoded is dropped; the reply still ends the wait.
      }
    }
    if (reader.failed()) break;
  }
  // Changing open_ under the lock keeps a waiter from missing the wake-up between its check and
  // its sleep.
  std::lock_guard<std::mutex> lock(stateMutex_);
  open_ = false;
  answered_.notify_all();
  for (auto &q : queued_) q.notify_all();
}

}  // namespace dorv_hub
