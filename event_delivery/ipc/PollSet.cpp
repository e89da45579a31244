// The process-wide poll set: one entry per socket with the events asked for and those the
// last poll returned. It has a lock of its own, as several transports of a process use it;
// a poll works on a copy, so that changing interests never waits for a poll in progress.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

constexpr const char *MODULE = "ed_eipc_poll";
constexpr size_t GROWTH = 10;

struct PollSet {
  std::mutex lock;
  std::vector<pollfd> entries;
  std::vector<int> positions;  // by socket: its entry's position + 1, 0 for none
  int users = 0;
};

PollSet &pollSet() {
  static PollSet *set = new PollSet;  // lives as long as the process, for threads still polling at exit
  return *set;
}

short eventOf(int direction) { return direction == EIPC_OUTPUT ? POLLOUT : POLLIN; }

pollfd *entryOf(PollSet &set, int fd) {
  const size_t at = static_cast<size_t>(fd);
  return at < set.positions.size() && set.positions[at] ? &set.entries[size_t(set.positions[at] - 1)] : nullptr;
}

void addEntry(PollSet &set, int fd, short events) {
  if (set.entries.size() == set.entries.capacity()) set.entries.reserve(set.entries.capacity() + GROWTH);
  set.entries.push_back(pollfd{fd, events, 0});
  if (static_cast<size_t>(fd) >= set.positions.size()) set.positions.resize(size_t(fd) + 1, 0);
  set.positions[size_t(fd)] = static_cast<int>(set.entries.size());
}

// Removes an entry; the last one takes its place.
void removeEntry(PollSet &set, pollfd *entry) {
  const size_t at = static_cast<size_t>(entry - set.entries.data());
  set.positions[size_t(entry->fd)] = 0;
  if (at + 1 != set.entries.size()) {
    set.entries[at] = set.entries.back();
    set.positions[size_t(set.entries[at].fd)] = static_cast<int>(at + 1);
  }
  set.entries.pop_back();
}

}  // namespace

extern "C" {

void eipc_input_init(void) {
  PollSet &set = pollSet();
  std::lock_guard<std::mutex> hold(set.lock);
  if (set.users++ == 0) set.entries.reserve(GROWTH);
}

void eipc_input_init_close(void) {
  ED_TRACE(ED_TR1, MODULE, "eipc_input_init()");
  PollSet &set = pollSet();
  std::lock_guard<std::mutex> hold(set.lock);
  if (set.users > 0 && --set.users == 0) {
    std::vector<pollfd>().swap(set.entries);
    std::vector<int>().swap(set.positions);
  }
}

void eipc_set_input(eipc_handle *handle, int direction) {
  if (!handle || handle->fd < 0) {
    ED_TRACE(ED_WNG, MODULE, "eipc_set_input nvalid handle handle->fd < 0");
    return;
  }
  PollSet &set = pollSet();
  std::lock_guard<std::mutex> hold(set.lock);
  if (pollfd *entry = entryOf(set, handle->fd)) {
    entry->events |= eventOf(direction);
    return;
  }
  addEntry(set, handle->fd, eventOf(direction));
}

// An entry without interest left is removed, so that a closed socket's number, when it is
// used again, starts without the old results.
void eipc_clear_input(eipc_handle *handle, int direction) {
  if (!handle || handle->fd < 0) {
    ED_TRACE(ED_WNG, MODULE, "eipc_clear_input nvalid handle->fd < 0");
    return;
  }
  PollSet &set = pollSet();
  std::lock_guard<std::mutex> hold(set.lock);
  pollfd *entry = entryOf(set, handle->fd);
  if (!entry) return;
  entry->events &= static_cast<short>(~eventOf(direction));
  if (!entry->events) removeEntry(set, entry);
}

int eipc_check_input(eipc_handle *handle, int direction) {
  if (!handle || handle->fd < 0) {
    ED_TRACE(ED_WNG, MODULE, "eipc_check_input handle->fd < 0");
    return 1;
  }
  PollSet &set = pollSet();
  std::lock_guard<std::mutex> hold(set.lock);
  const pollfd *entry = entryOf(set, handle->fd);
  return entry && (entry->revents & (eventOf(direction) | POLLERR | POLLHUP | POLLNVAL)) ? 1 : 0;
}

int eipc_poll(const struct timeval *timeout) {
  PollSet &set = pollSet();
  std::vector<pollfd> entries;
  {
    std::lock_guard<std::mutex> hold(set.lock);
    entries = set.entries;
  }
  int milliseconds = timeout ? static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000) : -1;
  int ready = poll(entries.data(), entries.size(), milliseconds);
  if (ready < 0) {
    if (errno == EINTR) return 0;
    perror("poll");
    return -1;
  }
  std::lock_guard<std::mutex> hold(set.lock);
  for (const pollfd &polled : entries)
    if (pollfd *entry = entryOf(set, polled.fd)) entry->revents = polled.revents;
  return ready;
}

int eipc_poll_one(eipc_handle *handle, int milliseconds) {
  if (!handle || handle->fd < 0) return -1;
  struct pollfd entry {handle->fd, POLLIN, 0};
  int ready = poll(&entry, 1, milliseconds);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready;
}

int eipc_default_recv_poll(void) { return 0; }

}  // extern "C"
