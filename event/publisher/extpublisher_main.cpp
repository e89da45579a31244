// extpublisher: carries the daemon's events to an event console. It reads them from its
// standard input, queues them, and delivers them through libMOKPublisher.so's consumer over
// the event-integration client that this program carries and exports to that library.
//
//   extpublisher <adapter configuration> [<publisher name>]
//
// Exit status: 1 for a bad command line, 0 after an orderly end (the end of the input or
// SIGTERM: what is queued is delivered first), 3 when the consumer could not start (the
// adapter configuration cannot be used or no handle was made), 255 when the publisher
// thread cannot be made.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/support/OmbrelPublisherHost.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/ProcessTrace.h"
#include "event/plugins/mok/MOKPublisherThread.h"
#include "event/plugins/mok/PubExternal.h"
#include "event/plugins/mok/PubMOK.h"
#include "event/publisher/PubError.h"
#include "event/publisher/PubMQ.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/CTraceManager.h"
#include "platform/base/FirstFailure.h"

namespace {

constexpr const char *kDefaultName = "MOK";
constexpr const char *kTraceSuffix = "-Publisher.trace";
constexpr size_t kNameLimit = 64;
constexpr size_t kQueueBound = 10000;
constexpr int kConsumerNotStarted = 3;

// The name is the stem of a file name: 1 to 64 of [A-Za-z0-9._-], not beginning with ".".
bool validName(const char *name) {
  const size_t length = std::strlen(name);
  if (length == 0 || length > kNameLimit || name[0] == '.') return false;
  return std::strspn(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == length;
}

// SIGTERM is taken by the stream reader alone; blocked before any thread exists, every
// thread inherits the mask.
void blockTermination() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void setUpTrace(const std::string &name) {
  static const dorv_base::TraceCategory categories[] = {{0, "Errors"}, {1, "Info"}};
  const std::string fileName = name + kTraceSuffix;
  if (publisher_trace_init(fileName.c_str()) != 0) throw PubError(0, "Trace facility can't be initialized.");
  pTrace = dorv_base::CTraceManager::newComponent("_QWM", categories, 2);
  if (pTrace == nullptr) throw PubError(0, "Trace facility can't be initialized.");
  publisher_setHost(ombrelPublisherHost(pTrace));
}

void endTrace() {
  publisher_trace_destroy();
  pTrace = nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    publisher_trace("Event Publisher");
    publisher_trace(" usage: Do not start this program manually.");
    publisher_trace("        This program starts automatically if needed.");
    return 1;
  }
  const char *configuration = argv[1];
  const char *name = argc > 2 ? argv[2] : kDefaultName;
  if (!validName(name)) {
    std::fprintf(stderr, "invalid publisher name\n");
    return 1;
  }
  blockTermination();

  doSysMsgLogging = true;
  publisher_setHost(ombrelPublisherHost(nullptr));
  const int capture = fc_init_1(0);
  if (capture != 0 && capture != FC_ALREADY_INITIALISED) {
    doSysMsgLogging = false;
    publisher_trace("No FFDC (First Failure Data Capture) execution environment.");
  }
  if (publisher_open_catfile() == reinterpret_cast<nl_catd>(-1)) {
    doSysMsgLogging = false;
    publisher_trace("Message Catalog not found.");
  }
  setUpTrace(name);
  publisher_trace((std::string("External Publisher(start) config file: ") + configuration).c_str());

  auto *reader = new PubExternal(nullptr, nullptr, nullptr);
  auto *queue = new PubMQ(PubMQBound{kQueueBound, PubMQBound::Full::WAIT});
  auto *record = new MOKPublisherThread(queue, configuration, name);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, MOKPublisherThread_start, record) != 0) {
    publisher_trace("Error: Failed to create a thread");
    std::exit(-1);
  }
  reader->processStream(nullptr, queue);

  // The null item stops the queue once everything queued is published and the consumer
  // has destroyed its handle; the thread is then joined before the queue goes.
  const bool started = !queue->failed();
  queue->enqueue(nullptr);
  pthread_join(thread, nullptr);
  delete record;
  delete queue;
  delete reader;
  if (!started) {
    publisher_trace("External Publisher(end) the publisher could not start, see the reason above.");
    endTrace();
    return kConsumerNotStarted;
  }
  publisher_trace("External Publisher(end) done.");
  endTrace();
  return 0;
}
