// Code sets: whole buffers from ISO-8859-1 to UTF-8 and from UTF-8 to EBCDIC 1047.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/event_delivery/BenchNode.h"
#include "event_delivery/codeset/CodeSet.h"

namespace {

// Measures ors_to_utf8 and ors_from_utf8 over a whole buffer per iteration. The generated text of
// at least 1 MiB goes straight into convert for the first direction; for the second it is turned
// into UTF-8 beforehand, outside the timed loop. benchNode() is called before a table is opened.
std::string latin1Text() {
  std::string text;
  while (text.size() < (1 << 20)) text += "Ressource d\xe9plac\xe9" "e sur le n\x9cud trois; \xe9tat=OK; ";
  return text;
}

void convert(benchmark::State &state, const char *table, bool toUtf8, const std::string &input) {
  benchNode();
  ors_cs *cs = ors_cs_new(table);
  if (!cs) {
    state.SkipWithError("no table");
    return;
  }
  // An ISO-8859-1 byte needs at most two bytes in UTF-8, so three per input byte leave room to
  // spare.
  std::vector<char> out(3 * input.size() + 1);
  for (auto _ : state) {
    long n = toUtf8 ? ors_to_utf8(cs, input.data(), static_cast<long>(input.size()), out.data(),
                                  static_cast<long>(out.size()))
                    : ors_from_utf8(cs, input.data(), static_cast<long>(input.size()), out.data(),
                                    static_cast<long>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
  ors_cs_free(cs);
}

void BM_Latin1ToUtf8(benchmark::State &state) { convert(state, "ISO88591", true, latin1Text()); }
BENCHMARK(BM_Latin1ToUtf8);

void BM_Utf8ToEbcdic1047(benchmark::State &state) {
  benchNode();
  ors_cs *latin1 = ors_cs_new("ISO88591");
  std::string text = latin1Text(), utf8(3 * text.size(), 0);
  // Shrinks the buffer to the length returned, so that no padding zeros reach the timed
  // conversion.
  utf8.resize(ors_to_utf8(latin1, text.data(), static_cast<long>(text.size()), utf8.data(),
                          static_cast<long>(utf8.size())));
  ors_cs_free(latin1);
  convert(state, "IBM1047", false, utf8);
}
BENCHMARK(BM_Utf8ToEbcdic1047);

}  // namespace
