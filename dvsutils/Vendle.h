#pragma once

#include <string>
#include <vector>

#include "dvsutils/ToolStreams.h"

// The engine-file encoder's command line: options, then the input and output names; the
// program text becomes the engine file through the engine-file library's encoder calls.
// Returns the exit value: 0 when the file was written, 4 for a usage fault (a long option
// such as "--help" prints the usage), -8 (248 in the shell) when the input cannot be read or
// does not encode or the output cannot be written, -1 (255) when the current directory
// cannot be read.
int runVendle(const std::vector<std::string> &args, ToolStreams io);
