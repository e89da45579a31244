/*
 * Queues outgoing frames for one socket peer and records who that peer is. The helpers reply,
 * error, piece and notify build frames that pass through send, which only appends to output_;
 * flush later moves those bytes to the socket. Closing is recorded as a reason, after which send
 * drops new frames, and the descriptor itself is closed by the destructor.
 */
#include "platform/dorvd/internal/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hubclient/Wire.h"

namespace dorv_hub {

Connection::~Connection() { ::close(fd_); }

void Connection::identify(Role role, std::string node, std::string program) {
  role_ = role;
  node_ = std::move(node);
  program_ = std::move(program);
}

std::string Connection::describe() const {
  std::string who = identified() ? (role() == ROLE_PROGRAM ? "program " : "client ") + program_ +
                                       " of " + node_
                                 : std::string("unidentified peer");
  return who + " (pid " + std::to_string(pid_) + ")";
}

void Connection::send(const Frame &frame) {
  if (closing()) return;
  // Header and body are counted before encoding, so the frame that would pass the limit is dropped
  // and its connection marked for closing.
  if (output_.size() + FRAME_HEADER_SIZE + frame.body.size() > MAX_CONNECTION_OUTPUT) {
    closeLater("peer does not read its frames");
    return;
  }
  output_ += encodeFrame(frame);  // written by the loop after the frames it is handling
}

void Connection::reply(uint32_t tag, std::string body) {
  send(Frame{CHANNEL_SESSION, TYPE_REPLY, tag, std::move(body)});
}

void Connection::error(uint32_t tag, ErrorCode code, const std::string &message) {
  send(Frame{CHANNEL_SESSION, TYPE_ERROR, tag, WireWriter().u32(code).str(message).take()});
}

void Connection::piece(uint32_t tag, const std::string &text) {
  send(Frame{CHANNEL_SESSION, TYPE_REPLY_PIECE, tag, WireWriter().str(text).take()});
}

void Connection::notify(uint16_t channel, uint32_t type, std::string body) {
  send(Frame{channel, type, 0, std::move(body)});
}

void Connection::closeLater(const std::string &reason) {
  // The first reason is kept, and an empty one becomes "closed" so that a reason is always set
  // afterwards.
  if (closeReason_.empty()) closeReason_ = reason.empty() ? "closed" : reason;
}

bool Connection::flush() {
  while (!output_.empty()) {
    ssize_t n = ::send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The socket buffer is full: what is left stays in output_ for a later call, so this counts
      // as success.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      output_.clear();
      closeLater("peer gone");
      return false;
    }
    output_.erase(0, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace dorv_hub
