/*
 * Checks that suppressed warnings are counted per pair of opcode and reason, so that a pair
 * suppressed twice has to be enabled twice. One test plays short written sequences of steps and
 * probes the result. The other plays random steps on the class and on a std::map of counts, and
 * compares the two at intervals.
 */
#include "engine/language/SuppressedWarnings.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/testing/SeededRandom.h"

namespace ZelPCode {
namespace {

using Word = SuppressedWarnings::Word;

struct Step {
  char op;  // 's' suppress, 'e' enable, 'a' enable all of the opcode, 'c' clear
  Word opcode;
  Word reason;
};
struct Probe {
  Word opcode;
  Word reason;
  bool suppressed;
};
struct Case {
  std::string name;
  std::vector<Step> steps;
  std::vector<Probe> probes;
};

// For 'a' the step's reason is ignored, and for 'c' both numbers are. Any letter other than 's',
// 'e' and 'a' clears.
void apply(SuppressedWarnings &warnings, const Step &step) {
  switch (step.op) {
    case 's': warnings.suppress(step.opcode, step.reason); break;
    case 'e': warnings.enable(step.opcode, step.reason); break;
    case 'a': warnings.enableAll(step.opcode); break;
    default: warnings.clear(); break;
  }
}

TEST(SuppressedWarnings, CountsSuppressionsPerOpcodeAndReason) {
  // "enabled beforehand" fixes the lower bound: enabling an absent pair leaves no debt, so one
  // later suppression is enough.
  const std::vector<Case> cases = {
      {"nothing suppressed", {}, {{1, 7, false}}},
      {"suppressed", {{'s', 1, 7}}, {{1, 7, true}, {1, 8, false}, {2, 7, false}}},
      {"suppressed twice, enabled once", {{'s', 1, 7}, {'s', 1, 7}, {'e', 1, 7}}, {{1, 7, true}}},
      {"enabled as often as suppressed", {{'s', 1, 7}, {'s', 1, 7}, {'e', 1, 7}, {'e', 1, 7}}, {{1, 7, false}}},
      {"enabled beforehand", {{'e', 1, 7}, {'s', 1, 7}}, {{1, 7, true}}},
      {"enabling another reason", {{'s', 1, 7}, {'e', 1, 8}, {'e', 2, 7}}, {{1, 7, true}}},
      {"all of one opcode",
       {{'s', 1, 7}, {'s', 1, 8}, {'s', 1, 8}, {'s', 2, 7}, {'a', 1, 0}},
       {{1, 7, false}, {1, 8, false}, {2, 7, true}}},
      {"all of an opcode never suppressed", {{'s', 1, 7}, {'a', 3, 0}}, {{1, 7, true}}},
      {"cleared and suppressed again", {{'s', 1, 7}, {'s', 2, 8}, {'c', 0, 0}, {'s', 2, 8}}, {{1, 7, false}, {2, 8, true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SuppressedWarnings warnings;
    for (const Step &step : c.steps) apply(warnings, step);
    for (const Probe &probe : c.probes)
      EXPECT_EQ(warnings.contains(probe.opcode, probe.reason), probe.suppressed) << probe.opcode << "/" << probe.reason;
  }
}

// Random steps over few opcodes and reasons, checked against a map after every step: growth,
// erasures from the middle of probe runs and whole opcodes taken out.
TEST(SuppressedWarnings, AgreesWithAMapThroughRandomSteps) {
  SeededRandom seeded;
  std::mt19937 &random = seeded.generator;
  SuppressedWarnings warnings;
  std::map<std::pair<Word, Word>, Word> expected;
  for (int step = 0; step < 20000; ++step) {
    // With 12 opcodes and 40 reasons there are just 480 pairs, so steps often hit a pair that is
    // already there.
    const Word opcode = 0x01020000 + random() % 12;
    const Word reason = 4100 + random() % 40;
    const unsigned choice = random() % 100;
    // Of 100 steps about 55 suppress, 42 enable one, 2 enable a whole opcode and 1 clears.
    if (choice < 55) {
      warnings.suppress(opcode, reason);
      ++expected[{opcode, reason}];
    } else if (choice < 97) {
      warnings.enable(opcode, reason);
      const auto found = expected.find({opcode, reason});
      // A pair is erased when its count reaches zero, so being in the map means being suppressed,
      // which the comparison below relies on.
      if (found != expected.end() && --found->second == 0) expected.erase(found);
    } else if (choice < 99) {
      warnings.enableAll(opcode);
      for (Word r = 4100; r < 4140; ++r) expected.erase({opcode, r});
    } else {
      warnings.clear();
      expected.clear();
    }
    // The sweep over all 480 pairs runs at steps 0, 53, 106 and so on, so a reported step may lie
    // up to 52 steps after the one that caused the difference.
    if (step % 53 != 0) continue;
    for (Word o = 0x01020000; o < 0x01020000 + 12; ++o)
      for (Word r = 4100; r < 4140; ++r)
        ASSERT_EQ(warnings.contains(o, r), expected.count({o, r}) != 0) << "step " << step << ": " << o << "/" << r;
  }
}

}  // namespace
}  // namespace ZelPCode
