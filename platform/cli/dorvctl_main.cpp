// dorvctl: the operator's command line of a simulated cluster (dorvctl --help).
#include <iostream>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Verbs.h"

int main(int argc, char **argv) {
  try {
    return dorv_cli::runCommand(std::vector<std::string>(argv + 1, argv + argc), std::cout);
  } catch (const std::exception &e) {
    std::cout.flush();
    std::cerr << "dorvctl: " << e.what() << "\n";
    return 1;
  }
}
