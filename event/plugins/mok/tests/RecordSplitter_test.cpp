// The record splitter of the stream reader: records ended by 0x01, whatever the chunks the
// stream arrives in; over-long records and records with a NUL byte are dropped and counted;
// a last record without a separator is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "event/plugins/mok/RecordSplitter.h"

namespace {

// One stream with what must come of it. The counts are of records dropped at their separator, and
// partial is the answer of finish().
struct Case {
  const char *name;
  std::string stream;
  std::vector<std::string> records;
  size_t overlong, withNul;
  bool partial;
};

struct Outcome {
  std::vector<std::string> records;
  size_t overlong, withNul;
  bool partial;
};

// Feeds the stream in pieces of chunk bytes, the last one shorter where needed. The chunk must not
// be 0, or the loop would not advance.
Outcome split(const std::string &stream, size_t chunk, size_t limit) {
  RecordSplitter splitter(limit);
  Outcome outcome{};
  for (size_t at = 0; at < stream.size(); at += chunk)
    splitter.feed(stream.data() + at, std::min(chunk, stream.size() - at), [&](std::string_view record) {
      outcome.records.emplace_back(record);
      return true;
    });
  outcome.partial = splitter.finish();
  outcome.overlong = splitter.overlong();
  outcome.withNul = splitter.withNul();
  return outcome;
}

TEST(RecordSplitter, RecordsInAnyChunking) {
  const std::string eight(8, 'x'), nine(9, 'y');
  // The limit is 8, so eight just fits and nine is dropped. Literals are broken after \x01 where a
  // hex digit follows, since "\x01B" would be read as one escape. The NUL case needs its length of
  // 4 to go past the NUL. An over-long record without a separator counts as partial, not as
  // overlong.
  const Case cases[] = {
      {"plain", "A;a=1\x01" "B;b=2\x01", {"A;a=1", "B;b=2"}, 0, 0, false},
      {"empty records skipped", "\x01\x01" "A\x01", {"A"}, 0, 0, false},
      {"at the limit", eight + "\x01", {eight}, 0, 0, false},
      {"over the limit", "A\x01" + nine + "\x01" "B\x01", {"A", "B"}, 1, 0, false},
      {"NUL byte", std::string("A\0b\x01", 4) + "C\x01", {"C"}, 0, 1, false},
      {"bytes of any code set", "\xff\xfe\x80\x01", {"\xff\xfe\x80"}, 0, 0, false},
      {"ends mid-record", "A\x01" "Bpart", {"A"}, 0, 0, true},
      {"ends inside an over-long record", "A\x01" + nine, {"A"}, 0, 0, true},
  };
  for (const Case &c : cases)
    for (size_t chunk : {size_t{1}, size_t{3}, c.stream.size()}) {
      const Outcome outcome = split(c.stream, chunk, 8);
      EXPECT_EQ(outcome.records, c.records) << c.name << ", chunk " << chunk;
      EXPECT_EQ(outcome.overlong, c.overlong) << c.name << ", chunk " << chunk;
      EXPECT_EQ(outcome.withNul, c.withNul) << c.name << ", chunk " << chunk;
      EXPECT_EQ(outcome.partial, c.partial) << c.name << ", chunk " << chunk;
    }
}

TEST(RecordSplitter, TheCachesLargestEventIsTheDefaultLimit) {
  const std::string largest(RecordSplitter::DEFAULT_LIMIT, 'e');
  // 16384 is exactly four chunks of 4096, so the first record is held at the full limit while its
  // separator comes in the next chunk, and it must still be delivered. The extra e makes the
  // second record 16385 bytes.
  const Outcome outcome = split(largest + "\x01" + largest + "e\x01", 4096, RecordSplitter::DEFAULT_LIMIT);
  EXPECT_EQ(outcome.records, std::vector<std::string>{largest});
  EXPECT_EQ(outcome.overlong, 1u);
}

TEST(RecordSplitter, AStopLeavesTheRestUnread) {
  RecordSplitter splitter;
  std::vector<std::string> records;
  const std::string stream = "A\x01" "B\x01" "C\x01";
  // The callback answers false on its second call, when two records are held. B is therefore
  // delivered although it stops the feed, and C is not looked at.
  EXPECT_FALSE(splitter.feed(stream.data(), stream.size(), [&](std::string_view record) {
    records.emplace_back(record);
    return records.size() < 2;
  }));
  EXPECT_EQ(records, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
