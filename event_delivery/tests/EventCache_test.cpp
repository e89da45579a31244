// The event cache file: header, ring arithmetic, recovery and conversion on opening, damage,
// resizing, the memory-only ring and the lock against a second opener.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event_delivery/cache/EventCache.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// Checks the event ring from two sides, through the cache functions and through the bytes of the
// file. A 54-byte text header holds the size and two offsets counted from the start of the file:
// head is the oldest event, tail the place after the newest, and a head of 0 means that nothing is
// waiting. The ring runs from offset 54 to the size and wraps there; an event ends with the byte
// 1. The fixture constructs a cache before each test, and tests open, append and drain it. States
// that are awkward to reach by calls are written as a file before the open.
const char *const PATH = "/var/cache/events";

// Each line is 7 characters of label, 10 of number and a newline, 18 in all; three lines make the
// 54 bytes at which the ring starts.
std::string header(long maxsz, long head, long tail) {
  char text[96];
  snprintf(text, sizeof text, "maxsz: %10ld\nhead : %10ld\ntail : %10ld\n", maxsz, head, tail);
  return text;
}

// The length includes the ending byte, so it must be at least 1.
std::string event(size_t length, char fill = 'x') { return std::string(length - 1, fill) + '\x01'; }

class EventCache : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    cache_constructor(&cache_);
  }
  // The cache is closed before the base class removes the directory that holds its file.
  void TearDown() override {
    cache_destructor(&cache_);
    EdHome::TearDown();
  }
  bool open(int size = 8192, int persistence = 1) { return cache_open_file(&cache_, PATH, size, persistence) == 1; }
  // Syncs after each append so that a test can read the new header from the file at once. A
  // refused event returns false before the sync.
  bool append(const std::string &text) {
    return cache_append_event_l(&cache_, text.data(), static_cast<int>(text.size())) && cache_sync(&cache_, 0);
  }
  // Takes every event out, oldest first.
  std::vector<std::string> drain() {
    std::vector<std::string> events;
    char *copy;
    int length;
    // The call hands out a copy that the caller frees and leaves the event in place; the step by
    // the same length is what removes it.
    while (cache_get_curr_event(&cache_, &copy, &length)) {
      events.emplace_back(copy, length);
      doFree(copy);
      cache_step_file_s(&cache_, length);
    }
    return events;
  }
  std::string fileHeader() { return read(PATH).substr(0, 54); }
  event_cache cache_;
};

TEST_F(EventCache, NewFileAndFirstEvent) {
  ASSERT_TRUE(open());
  EXPECT_EQ(fileHeader(), header(8192, 0, 0));
  // The first event moves head from 0 to 54 and puts tail at 54 + 100 = 154.
  ASSERT_TRUE(append(event(100)));
  EXPECT_EQ(fileHeader(), header(8192, 54, 154));
  EXPECT_EQ(read(PATH).substr(54, 100), event(100));
}

TEST_F(EventCache, SmallSizesAreRaised) {
  ASSERT_TRUE(open(1000));
  EXPECT_EQ(cache_max_size(&cache_), 8192);
}

TEST_F(EventCache, WritesWrapAtTheEndOfTheFile) {
  std::string ring(8192 - 54, 'o');
  // Places 159 events of 50 bytes from offset 200 to 8150; an index into the string is the file
  // offset less 54. The filler before and after them lies outside head and tail.
  for (long at = 200; at < 8150; at += 50) ring.replace(at - 54, 50, event(50, 'e'));
  write(PATH, header(8192, 200, 8150) + ring);
  ASSERT_TRUE(open());
  const std::string wrapping = event(100, 'w');
  ASSERT_TRUE(append(wrapping));
  // From 8150, 42 bytes fit before the end at 8192; the other 58 go to the start of the ring, so
  // tail is 54 + 58 = 112, still below head at 200.
  EXPECT_EQ(cache_.tail, 112);
  std::string file = read(PATH);
  EXPECT_EQ(file.substr(8150, 42) + file.substr(54, 58), wrapping);
  std::vector<std::string> events = drain();
  ASSERT_EQ(events.size(), 160u);
  EXPECT_EQ(events.front(), event(50, 'e'));
  EXPECT_EQ(events.back(), wrapping);
}

TEST_F(EventCache, AFullRingDropsItsOldestEventsAndCountsThem) {
  ASSERT_TRUE(open());
  for (char c = 'a'; c <= 'h'; ++c) ASSERT_TRUE(append(event(1000, c)));  // 8000 of 8138 bytes
  // 138 bytes are free, so room for 1000 more is made by dropping one event, the oldest, and no
  // more than that.
  ASSERT_TRUE(append(event(1000, 'i')));
  EXPECT_EQ(cache_.dropped_events, 1);
  EXPECT_EQ(cache_.dropped_bytes, 1000);
  std::vector<std::string> events = drain();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events.front(), event(1000, 'b'));
  EXPECT_EQ(events.back(), event(1000, 'i'));
  char *info = dump_cache_info_str(&cache_);
  EXPECT_NE(std::string(info).find("dropped        1 events 1000 bytes"), std::string::npos) << info;
  doFree(info);
}

TEST_F(EventCache, ARingIsNeverFilledToTheLastByte) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(append(event(4069, 'a')));
  // Twice 4069 is 8138, the whole ring; with both kept, tail would wrap round to 54, where head
  // stands.
  ASSERT_TRUE(append(event(4069, 'b')));  // exactly the ring: the first must go
  std::vector<std::string> events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], event(4069, 'b'));
}

// Two limits apply: 16384 bytes for an event in a ring of any size, and the size of the ring
// itself. 8200 is below the first but above the 8138 bytes of the small ring.
TEST_F(EventCache, OversizedEventsAreRefused) {
  ASSERT_TRUE(open(65536));
  EXPECT_FALSE(append(event(16385)));
  EXPECT_TRUE(append(event(16384)));
  cache_destructor(&cache_);
  cache_constructor(&cache_);
  // A file that exists keeps its own size, so the 65536 ring must go before a smaller one can be
  // opened.
  std::filesystem::remove(at(PATH));
  ASSERT_TRUE(open());
  EXPECT_FALSE(append(event(8200)));  // longer than the ring
}

TEST_F(EventCache, OpeningRecoversConvertsAndKeepsTheFilesSize) {
  struct Case {
    // A file without a header is taken as plain events and moved behind a new one: 1000 bytes then
    // span 54 to 1054, and the size 9246 equals 8192 + 54 + 1000. A head of 0 means no events even
    // if tail and the bytes of old ones remain.
    const char *name;
    std::string file, backup;
    int size;
    long maxsz, head, tail;
    size_t events;
  } cases[] = {
      {"old kind of file", std::string(999, 'o') + '\x01', "", 8192, 9246, 54, 1054, 1},
      {"backup restored", "", header(8192, 54, 154) + event(100), 8192, 8192, 54, 154, 1},
      {"file's size stays", header(16384, 54, 154) + event(100), "", 8192, 16384, 54, 154, 1},
      {"empty after a step", header(8192, 0, 154) + event(100), "", 8192, 8192, 0, 154, 0},
  };
  for (const Case &c : cases) {
    std::filesystem::remove_all(at("/var/cache"));
    // An empty text means that the file is not made at all, which is what lets the backup be used.
    if (!c.file.empty()) write(PATH, c.file);
    if (!c.backup.empty()) write(std::string(PATH) + ".bak", c.backup);
    cache_destructor(&cache_);
    cache_constructor(&cache_);
    ASSERT_TRUE(open(c.size)) << c.name;
    EXPECT_EQ(cache_.maxsz, c.maxsz) << c.name;
    EXPECT_EQ(cache_.head, c.head) << c.name;
    EXPECT_EQ(cache_.tail, c.tail) << c.name;
    EXPECT_EQ(fileHeader(), header(c.maxsz, c.head, c.tail)) << c.name;
    // Comes last because draining moves head.
    EXPECT_EQ(drain().size(), c.events) << c.name;
  }
}

// The open still succeeds: the damaged file is kept whole under another name, and an empty cache
// takes its place.
TEST_F(EventCache, DamagedHeadersAreMovedAside) {
  const std::string ring = event(100);
  const std::string cases[] = {
      header(100, 54, 154) + ring,              // smaller than any cache
      header(99999999999, 54, 154) + ring,      // beyond an int
      header(8192, 54, 9000) + ring,            // tail outside the ring
      header(8192, 60, 0) + ring,               // head without tail
      header(8192, 54, 5000) + ring,            // more events than the file holds
      header(8192, 600, 300) + ring,            // wraps, but the file is short
      header(8192, 54, 154).replace(10, 1, "x") + ring,
      "maxsz: 8192",
  };
  for (const std::string &file : cases) {
    std::filesystem::remove_all(at("/var/cache"));
    write(PATH, file);
    cache_destructor(&cache_);
    cache_constructor(&cache_);
    ASSERT_TRUE(open()) << file;
    EXPECT_EQ(read(std::string(PATH) + ".damaged"), file);
    EXPECT_EQ(fileHeader(), header(8192, 0, 0));
    EXPECT_TRUE(drain().empty());
  }
}

TEST_F(EventCache, ASecondOpenerIsRefused) {
  ASSERT_TRUE(open());
  event_cache other;
  other.pCC = nullptr;
  cache_constructor(&other);
  EXPECT_EQ(cache_open_file(&other, PATH, 8192, 1), 0);
  cache_destructor(&other);
  // The refusal lasts as long as the first cache is open; after its destructor the same path opens
  // again.
  cache_destructor(&cache_);
  cache_constructor(&cache_);
  EXPECT_TRUE(open());
}

TEST_F(EventCache, UnusablePathsFailTheOpen) {
  std::filesystem::create_directories(at("/var/cache/events"));
  EXPECT_FALSE(open());
  std::filesystem::remove_all(at("/var/cache"));
  std::filesystem::create_directories(at("/var/cache"));
  // Opening a FIFO can wait for its other end; the cache has to fail instead of hanging.
  mkfifo(at(PATH).c_str(), 0600);
  EXPECT_FALSE(open());
}

TEST_F(EventCache, DamageInTheRingIsSkipped) {
  std::string ring = event(20, 'a') + "fragment" + std::string(5, '\0') + event(20, 'b');
  write(PATH, header(8192, 54, 54 + static_cast<long>(ring.size())) + ring);
  ASSERT_TRUE(open());
  std::vector<std::string> events;
  char *copy;
  int length;
  // drain() would not do here: a failed get may mean damage that was passed over, not an empty
  // ring. The bound of 10 keeps the test from looping forever if no progress is made.
  for (int tries = 0; tries < 10 && !cache_is_empty(&cache_); ++tries)
    if (cache_get_curr_event(&cache_, &copy, &length)) {
      events.emplace_back(copy, length);
      doFree(copy);
      cache_step_file_s(&cache_, length);
    }
  EXPECT_EQ(events, (std::vector<std::string>{event(20, 'a'), event(20, 'b')}));
}

TEST_F(EventCache, PacketsHoldWholeEvents) {
  ASSERT_TRUE(open(65536));
  for (char c = 'a'; c <= 'e'; ++c) ASSERT_TRUE(append(event(300, c)));
  ASSERT_TRUE(append(event(1500, 'z')));
  std::vector<int> sizes;
  char *copy;
  int length;
  // With a limit of 1000, three events of 300 fit and a fourth would make 1200. The next two stop
  // at 600 before the long one. That one exceeds the limit by itself and is still handed out
  // alone, or it would block the queue.
  while (cache_get_curr_packet(&cache_, 1000, &copy, &length)) {
    sizes.push_back(length);
    doFree(copy);
    cache_step_packet_file(&cache_, length);
  }
  EXPECT_EQ(sizes, (std::vector<int>{900, 600, 1500}));
}

TEST_F(EventCache, EventsSurviveAReopenAndAreMarkedAsCachedBefore) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(append(event(50, 'a')));
  cache_destructor(&cache_);
  cache_constructor(&cache_);
  ASSERT_TRUE(open());
  // 54 + 50: the place up to which events were already stored at the open. The check below turns
  // true once head has passed it, although "b" is still waiting.
  EXPECT_EQ(cache_.tail_on_open, 104);
  EXPECT_FALSE(cache_done_with_ev_cached_at_open(&cache_));
  ASSERT_TRUE(append(event(50, 'b')));
  cache_step_file(&cache_);
  EXPECT_TRUE(cache_done_with_ev_cached_at_open(&cache_));
  EXPECT_EQ(drain(), (std::vector<std::string>{event(50, 'b')}));
  EXPECT_TRUE(cache_truncate(&cache_));
  EXPECT_EQ(read(PATH), "");
  // Truncation left a file of no bytes, so this append has to write the header again.
  ASSERT_TRUE(append(event(50, 'c')));
  EXPECT_EQ(fileHeader(), header(8192, 54, 104));
}

TEST_F(EventCache, ResizeKeepsTheEvents) {
  ASSERT_TRUE(open());
  for (char c = 'a'; c <= 'c'; ++c) ASSERT_TRUE(append(event(100, c)));
  // Here 0 means success, unlike the open, which returns 1.
  EXPECT_EQ(cache_resize_file(&cache_, 16384), 0);
  EXPECT_EQ(cache_.maxsz, 16384);
  EXPECT_FALSE(exists(std::string(PATH) + ".TMPXYZ"));
  EXPECT_EQ(fileHeader(), header(16384, 54, 354));
  EXPECT_EQ(drain(), (std::vector<std::string>{event(100, 'a'), event(100, 'b'), event(100, 'c')}));
}

TEST_F(EventCache, MemoryOnlyRing) {
  ASSERT_TRUE(open(8192, 0));
  EXPECT_FALSE(exists(PATH));
  // The rounds pass 18000 bytes through a ring of 8138, so space must be reused after each drain.
  // The sync in append has to succeed without a file as well.
  for (int round = 0; round < 3; ++round) {
    for (char c = 'a'; c <= 'f'; ++c) ASSERT_TRUE(append(event(1000, c)));
    std::vector<std::string> events = drain();
    ASSERT_EQ(events.size(), 6u) << round;
    EXPECT_EQ(events.front(), event(1000, 'a'));
  }
}

TEST_F(EventCache, DumpCallsBackEachEvent) {
  ASSERT_TRUE(open());
  for (char c = 'a'; c <= 'c'; ++c) ASSERT_TRUE(append(event(10, c)));
  cache_step_file(&cache_);
  std::vector<std::pair<std::string, int>> seen;
  // The lambda captures nothing, so it can serve as a plain callback; the vector reaches it
  // through the user pointer.
  auto collect = [](const char *text, int flag, void *user) {
    static_cast<std::vector<std::pair<std::string, int>> *>(user)->emplace_back(text, flag);
    return 1;
  };
  cache_dump(&cache_, collect, &seen, 0);
  // The event stepped over is still reported, with flag 0; 1 marks those still waiting.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{event(10, 'a'), 0}, {event(10, 'b'), 1}, {event(10, 'c'), 1}}));
}

}  // namespace
