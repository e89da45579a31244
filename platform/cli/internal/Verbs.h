#pragma once
// dorvctl's verbs: each has its usage, a one-line summary, the options it takes and its
// action. run() is the whole command line after the program name.
#include <iosfwd>
#include <string>
#include <vector>

namespace dorv_cli {

// Runs one command line; prints results to `out`. Returns the exit status; failures throw
// CliError (the caller prints the one-line reason).
int runCommand(const std::vector<std::string> &words, std::ostream &out);

}  // namespace dorv_cli
