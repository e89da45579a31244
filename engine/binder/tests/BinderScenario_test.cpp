// Golden placement scenarios: every tests/scenarios/*.scn file is one whole problem with its
// expected decisions and resulting placement. Set BINDER_SCENARIO_TRACE=1 to print the trace.
#include "engine/binder/BindResources.h"
#include "engine/binder/BinderRandom.h"
#include "engine/binder/tests/Scenario.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace binder_test {
namespace {

// The directory is derived from __FILE__, so the source tree must be reachable at run time under
// the path used for compiling. This runs while tests are registered, before the first one starts,
// and a missing directory throws there. Directory order is unspecified, hence the sort.
std::vector<std::string> scenario_files() {
  std::vector<std::string> files;
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "scenarios";
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".scn") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += "  " + l + "\n";
  return out;
}

// The trace lines that carry decisions and their reasons, for reading a failed scenario.
std::vector<std::string> decision_lines(const std::vector<std::string> &trace) {
  std::vector<std::string> out;
  for (const std::string &raw : trace) {
    const std::string l = trim(raw);
    // For example "...relaxation failed!" is kept for its final '!', while "...relaxation
    // technique 1..." matches nothing and is left out. The empty check must precede back().
    if (l.rfind("[decision", 0) == 0 || (!l.empty() && l.back() == '!') || l.find("unbindable -") != std::string::npos ||
        l.find("discarding") != std::string::npos || l.rfind("Actualizing", 0) == 0 ||
        l.find("selected location") != std::string::npos)
      out.push_back(l);
  }
  return out;
}

class BinderScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(BinderScenario, DecidesAndPlacesAsRecorded) {
  Scenario s = load_scenario(GetParam());
  // Reseeding for each scenario keeps random choices independent of which scenarios ran before.
  zelbind::seed_binder_random(zelbind::DEFAULT_BINDER_SEED);
  TraceCapture trace;
  // load_scenario has already thrown for names it could not find, so find yields a resource here.
  // The order of the bind lines is the order of adding.
  for (const std::string &name : s.toBind) s.engine.addForBinding(s.engine.find(name));
  zelbind::bindResources(s.engine);
  const std::vector<std::string> texts = trace.texts();
  if (std::getenv("BINDER_SCENARIO_TRACE"))
    for (const std::string &l : texts) std::cout << l << "\n";

  std::size_t next = 0;
  std::vector<std::string> missing;
  for (const std::string &want : s.expectedDecisions) {
    // The search moves a copy of the position, so a missing line does not use up the trace.
    // Expecting A, B, C in a trace of A, C reports only B. A line expected twice must occur twice.
    std::size_t k = next;
    while (k < texts.size() && trim(texts[k]) != want) ++k;
    if (k == texts.size()) missing.push_back(want);
    else next = k + 1;
  }
  EXPECT_TRUE(missing.empty()) << "decisions not found in this order:\n"
                               << joined(missing) << "decisions and reasons traced:\n"
                               << joined(decision_lines(texts));
  // placement() returns sorted lines, so the file may list its expectations in any order.
  std::vector<std::string> want = s.expectedPlacement;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(placement(s.engine), want) << "resulting placement:\n" << joined(placement(s.engine));
  EXPECT_EQ(s.engine.bindingCollectionSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BinderScenario, ::testing::ValuesIn(scenario_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           // Test names may hold only letters, digits and underscores. Stems such
                           // as "a-b" and "a_b" would both become "a_b", and duplicate names are
                           // rejected, so files must differ in more than punctuation.
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace binder_test
