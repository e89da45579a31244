/*
 * Copies argv[1] to argv[argc - 1] into strings; argc must be at least 1.
 */
#include "dvsutils/ToolStreams.h"

std::vector<std::string> toolArguments(int argc, char **argv) { return std::vector<std::string>(argv + 1, argv + argc); }
