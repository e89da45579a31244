#pragma once
// The stream reader of extpublisher: reads the daemon's events from a stream, each event
// text followed by the byte 0x01, and puts a heap copy (malloc, without the separator) of
// each on the publisher queue, whose consumer frees it.
//
// SIGTERM ends the reading: the process keeps that signal blocked in every thread, and the
// reader takes it through a signal descriptor.
class PubModule;
class PubMQ;

class PubExternal {
 public:
  // `input`: the file or pipe to read, a system path under the node root; null for standard
  // input. The other two texts are not used by this reader.
  PubExternal(const char *input, const char *, const char *);

  // Reads until the end of the stream, a read error, SIGTERM or a failed queue; it first
  // waits until the queue's consumer runs. A full queue holds the reader back. The module
  // is not used (events go to the queue's one consumer).
  void processStream(PubModule *module, PubMQ *queue);

 private:
  const char *input_;
};
