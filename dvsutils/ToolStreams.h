#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The standard streams of a tool, given to its entry so that tests can run it in-process.
struct ToolStreams {
  std::istream &in;
  std::ostream &out;
  std::ostream &err;
};

// The arguments of a command line after the program name.
std::vector<std::string> toolArguments(int argc, char **argv);

// The whole content of a file or stream; false when it cannot be read.
bool readAll(std::istream &in, std::string &content);
