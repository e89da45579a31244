// dorvctl diagnose without a cluster: its help and the argument checks that come before any
// request.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Verbs.h"

namespace {

struct Outcome {
  int status;
  std::string out, error;
};

Outcome run(std::vector<std::string> words) {
  words.insert(words.begin(), "diagnose");
  std::ostringstream out;
  try {
    const int status = dorv_cli::runCommand(words, out);
    return {status, out.str(), ""};
  } catch (const dorv_cli::CliError &e) {
    return {-1, out.str(), e.what()};
  }
}

TEST(DiagnoseVerb, HelpNamesTheSuffixes) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: dorvctl diagnose <engine name>[/vars|/hist|/reqs|/votes|/all] [--json]\n", 0), 0u)
      << help.out;
}

TEST(DiagnoseVerb, BadArgumentsAreOneLineErrorsBeforeAnyRequest) {
  const std::string home = "/nonexistent-cluster-home";
  struct Row {
    std::vector<std::string> words;
    std::string error;
  };
  const Row rows[] = {
      {{"--home", home}, "dorvctl diagnose <engine name>"},
      {{"a/b", "c/d", "--home", home}, "dorvctl diagnose <engine name>"},
      {{"", "--home", home}, "diagnose: the engine name is empty"},
      {{std::string(256, 'n'), "--home", home}, "diagnose: the engine name is longer than 255 characters (256)"},
      {{std::string(250, 'n') + "/votes", "--home", home}, "longer than 255 characters (256)"},
      {{"Cluster", "--bogus", "--home", home}, "bogus"},
      {{std::string(255, 'n'), "--home", home}, "no cluster in " + home},
  };
  for (const Row &row : rows) {
    const Outcome outcome = run(row.words);
    EXPECT_EQ(outcome.status, -1) << row.error;
    EXPECT_NE(outcome.error.find(row.error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find('\n'), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.out, "") << row.error;
  }
}

}  // namespace
