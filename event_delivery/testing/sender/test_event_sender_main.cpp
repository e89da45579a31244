// test_event_sender: a client of the event library for the tests. It makes a send handle from
// a configuration file, submits numbered events "<class>;seq=<number>;..." at a given rate,
// prints "queued <accepted>", and waits for SIGTERM or SIGINT to destroy the handle.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "event_delivery/lib/ClientInterface.h"

namespace {

// Reads options as name and value pairs, opens one handle, submits the events in a loop and then
// waits. Bad arguments, or a handle that cannot be made, end the program through fail() with
// status 2. The stop signals stay blocked from before the handle exists until sigwait takes one.
constexpr const char *USAGE =
    "usage: test_event_sender --config FILE [options]\n"
    "  --count N     events to submit (default 0)\n"
    "  --first K     number of the first event (default 0)\n"
    "  --rate N      events per second (default: as fast as they are taken)\n"
    "  --size N      pad each event to about N bytes\n"
    "  --class NAME  the events' class (default Numbered)\n"
    "  --help        this text\n";

[[noreturn]] void fail(const std::string &message) {
  fprintf(stderr, "test_event_sender: %s\n", message.c_str());
  exit(2);
}

// strtol stops at the first character it cannot use, so *end refuses "12x", and the test of *text
// refuses "", which strtol would turn into 0.
long number(const std::string &option, const char *text) {
  char *end = nullptr;
  long value = strtol(text, &end, 10);
  if (!*text || *end || value < 0) fail("bad value for " + option);
  return value;
}

}  // namespace

int main(int argc, char **argv) {
  std::string config, eventClass = "Numbered";
  long count = 0, first = 0, rate = 0, size = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      fputs(USAGE, stdout);
      return 0;
    }
    if (i + 1 >= argc) fail(option + " needs a value (see --help)");
    const char *value = argv[++i];
    if (option == "--config") {
      config = value;
    } else if (option == "--count") {
      count = number(option, value);
    } else if (option == "--first") {
      first = number(option, value);
    } else if (option == "--rate") {
      rate = number(option, value);
    } else if (option == "--size") {
      size = number(option, value);
    } else if (option == "--class") {
      eventClass = value;
    } else {
      fail("unknown option " + option + " (see --help)");
    }
  }
  if (config.empty()) fail("--config is needed (see --help)");
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);  // before the library starts threads
  mok_handle *handle = mok_create_handle_c(config.c_str(), nullptr, 0, 0, 2, 0);
  if (!handle) fail("cannot create a handle from " + config);
  long accepted = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long n = 0; n < count; ++n) {
    // Due times count from start, so a slow submission does not delay the ones after it: at --rate
    // 4, event 3 is due 750000 microseconds in.
    if (rate) std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
    char head[96];
    snprintf(head, sizeof head, "%s;seq=%08ld;", eventClass.c_str(), first + n);
    std::string event = head;
    // The 10 bytes are "pad=", its ";" and the five of the "END\n\x01" that the library adds: for
    // size 100 a 22-byte head gets 68 x's. The condition keeps the unsigned subtraction above
    // zero.
    if (size > static_cast<long>(event.size()) + 10) event += "pad=" + std::string(size - event.size() - 10, 'x') + ";";
    accepted += mok_put_event(handle, event.data()) > 0;
  }
  printf("queued %ld\n", accepted);
  fflush(stdout);
  int signal = 0;
  // A signal that came during the submissions is still pending, so sigwait returns at once and the
  // handle is destroyed all the same.
  sigwait(&stops, &signal);
  mok_destroy_handle(handle);
  printf("done\n");
  fflush(stdout);
  return 0;
}
