// Reading and validating a 1 MiB vector of mixed tables (target: above 500 MB/s), by the
// engine's reader and by the read-only stream functions, and writing a 10,000-row reply.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/language/InpMsg.h"
#include "engine/language/OutMsg.h"
#include "engine/language/VectorBuilder.h"
#include "engine/language/testing/ReaderDoubles.h"
#include "grindle/stream/ZelStream.h"

namespace {

using namespace ZelDataVector;
using namespace ZelDataVector::testing;

// About 1 MiB: tables with fixed string and number columns, some with repeated groups.
std::vector<unsigned char> mixedTables(bool swapped) {
  VectorBuilder b;
  std::vector<Word> names;
  // The strings are interned once and the rows hold the returned words, so 34,400 rows share 512
  // names.
  for (int i = 0; i < 512; ++i) names.push_back(b.string("resource/name/" + std::to_string(i)));
  b.addDictionary();
  // Tables with even t hold 4 words a row and those with odd t hold 4 + 3 * 2 = 10, so the cells
  // come to 4 * 4300 * 4 + 4 * 4300 * 10 = 240,800 words.
  for (Word t = 0; t < 8; ++t) {
    VectorBuilder::Table table;
    table.uTableId = table.uScopeId = t + 1;
    table.fixedColumns = {{0x1011, 0}, {0x1020, 0}, {0x1031, 0}, {0x1040, 0}};
    if (t % 2) table.blockColumns = {0x2011, 0x2020};
    for (Word r = 0; r < 4300; ++r) {
      // The cells follow the order of fixedColumns. As 7 and 512 share no factor, the third cell
      // also runs through all the names, in another order: row 100 takes names 100 and 188.
      VectorBuilder::Table::Row row{{names[r % 512], r, names[(r * 7) % 512], t}, {}};
      if (t % 2)
        for (Word k = 0; k < 3; ++k) row.blocks.push_back({names[(r + k) % 512], k});
      table.rows.push_back(row);
    }
    b.addTable(table);
  }
  b.addProcedure("MAIN", {{opNoop, {}}});
  return b.build(swapped, false);
}

void BM_ReaderReadsMixedTables(benchmark::State &state) {
  static TestInstructionSet instructions;
  static TestFactory factory;
  InpMsg::setInstructionSet(&instructions);
  InpMsg::setLocalProcedureFactory(&factory);
  const std::vector<unsigned char> vector = mixedTables(state.range(0) != 0);
  std::vector<unsigned char> buffer(vector.size());
  for (auto _ : state) {
    state.PauseTiming();
    // preprocess gets a writable buffer, so each pass starts from a fresh copy of the built bytes;
    // the copy stays outside the timing.
    std::memcpy(buffer.data(), vector.data(), vector.size());
    RecordingContext context;
    InpMsg reader(nullptr, nullptr);
    reader.setListing(nullptr);
    // The reader and context are destroyed at the end of the loop body, with the clock running, so
    // their teardown counts.
    state.ResumeTiming();
    if (!reader.preprocess(&context, buffer.data(), buffer.size(), "")) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vector.size()));
  // The setters are static, so the registration would otherwise outlast this benchmark.
  InpMsg::setInstructionSet(nullptr);
  InpMsg::setLocalProcedureFactory(nullptr);
}
BENCHMARK(BM_ReaderReadsMixedTables)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The input is const here, so one vector serves all passes without a copy; the time covers both
// opening and deleting the stream.
void BM_StreamOpensMixedTables(benchmark::State &state) {
  const std::vector<unsigned char> vector = mixedTables(state.range(0) != 0);
  for (auto _ : state) {
    zel_cstream *cstream = zel_preprocessStream(vector.data(), vector.size(), nullptr);
    if (!cstream) state.SkipWithError("refused");
    zel_deleteCStream(cstream);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * vector.size()));
}
BENCHMARK(BM_StreamOpensMixedTables)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WriterWritesReplyTable(benchmark::State &state) {
  TableDefinition spec;
  spec.uTableId = spec.uScopeId = 0x10;
  spec.fixedColumns = {{0x1011, false, {}}, {0x8010, false, {}}, {0x8020, false, {}}, {0x8061, false, {}}};
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("node" + std::to_string(i) + "/resource");
  std::size_t bytes = 0;
  for (auto _ : state) {
    OutMsg out(nullptr, nullptr, state.range(0) != 0, false);
    OutMsg::Table *table = out.addTable(spec);
    for (Word r = 0; r < 10000; ++r) {
      // The row must come first, since the setData calls name only a column and a value.
      table->addRow();
      table->setData(0x1011, names[r % names.size()].c_str());
      table->setData(0x8010, r);
      table->setData(0x8020, r * 3);
      table->setData(0x8061, "Online");
    }
    std::vector<unsigned char> vector = out.externalizeVector(0, 0);
    // Each pass writes the same rows, so the last size stands for all of them.
    bytes = vector.size();
    benchmark::DoNotOptimize(vector.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriterWritesReplyTable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
