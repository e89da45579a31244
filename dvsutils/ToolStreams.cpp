#include "dvsutils/ToolStreams.h"

#include <istream>
#include <iterator>

std::vector<std::string> toolArguments(int argc, char **argv) { return std::vector<std::string>(argv + 1, argv + argc); }

bool readAll(std::istream &in, std::string &content) {
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
