#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The standard streams of a tool, given to its entry so that tests can run it in-process.
struct ToolStreams {
  FILE *in;
  FILE *out;
  FILE *err;
};

// The arguments of a command line after the program name.
std::vector<std::string> toolArguments(int argc, char **argv);
