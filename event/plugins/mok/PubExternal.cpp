/*
 * Moves records from a stream to the publisher queue. processStream() waits for the consumer, then
 * polls the input together with a signal descriptor, and passes each block read to a
 * RecordSplitter, which calls enqueueCopy() for the records it finds. Records can span several
 * reads, so the splitter lives as long as the loop.
 */
#include "event/plugins/mok/PubExternal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event/plugins/mok/RecordSplitter.h"
#include "event/publisher/PubMQ.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/NodePath.h"

namespace {

constexpr size_t kReadSize = 65536;

void traceCount(size_t count, const char *what) {
  if (count > 0) publisher_trace(("PubExternal::processStream() " + std::to_string(count) + " " + what).c_str());
}

// The descriptor of SIGTERM; -1 when it cannot be made.
int terminationDescriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // The descriptor reports SIGTERM only while the signal is blocked; unblocked, it would take its
  // usual effect.
  return signalfd(-1, &set, SFD_CLOEXEC);
}

// Puts one record on the queue; false when the queue has failed.
bool enqueueCopy(PubMQ &queue, std::string_view record) {
  char *copy = static_cast<char *>(std::malloc(record.size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, record.data(), record.size());
  copy[record.size()] = '\0';
  // From here the queue's consumer owns the copy; if the queue refuses it, it is freed here.
  if (queue.enqueue(copy)) return true;
  std::free(copy);
  publisher_trace("PubExternal::processStream() the queue has failed");
  return false;
}

}  // namespace

PubExternal::PubExternal(const char *input, const char *, const char *) : input_(input) {}

void PubExternal::processStream(PubModule *, PubMQ *queue) {
  if (queue == nullptr || !queue->awaitStart()) {
    publisher_trace("PubExternal::processStream() the publisher did not start");
    return;
  }
  int input = STDIN_FILENO;
  if (input_ != nullptr) {
    const std::string path = dorv_base::node_path(input_);
    input = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      publisher_trace(("PubExternal::processStream() cannot open " + std::string(input_)).c_str());
      return;
    }
  }
  const int termination = terminationDescriptor();
  RecordSplitter splitter;
  auto record = [queue](std::string_view text) { return enqueueCopy(*queue, text); };
  std::string buffer(kReadSize, '\0');
  for (;;) {
    pollfd entries[2] = {{input, POLLIN, 0}, {termination, POLLIN, 0}};
    // Without a signal descriptor only the first entry is polled, and the stream is still read.
    if (poll(entries, termination >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      publisher_trace("PubExternal::processStream() poll failed");
      break;
    }
    // Looked at before the input, so that a stream with constant data cannot put off the end.
    if (termination >= 0 && (entries[1].revents & POLLIN) != 0) {
      publisher_trace("PubExternal::processStream() SIGTERM, the stream is left");
      break;
    }
    const ssize_t n = read(input, buffer.data(), buffer.size());
    // Neither error ends the stream; the loop polls again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) publisher_trace(("PubExternal::processStream() read error: " + std::string(strerror(errno))).c_str());
    // Zero is the end of the stream. An unfinished record is dropped, as it may be cut short.
    if (n <= 0) {
      if (splitter.finish()) publisher_trace("PubExternal::processStream() the last record had no separator, dropped");
      break;
    }
    // False comes from a failed enqueueCopy(), after which reading on would serve nothing.
    if (!splitter.feed(buffer.data(), static_cast<size_t>(n), record)) break;
  }
  traceCount(splitter.overlong(), "records over 16384 bytes dropped");
  traceCount(splitter.withNul(), "records holding a NUL byte dropped");
  if (termination >= 0) close(termination);
  if (input != STDIN_FILENO) close(input);
}
