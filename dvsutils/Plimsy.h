#pragma once

#include <string>
#include <vector>

#include "dvsutils/ToolStreams.h"

// The engine-file decoder's command line: options, then the file (standard input without
// one); prints the vector's tables and procedure, in the text form with "-s", through the
// engine-file library's walks. Returns the exit value: 0 when everything decoded, 4 for an
// option that is refused (a long option such as "--help" prints the usage), 8 when the file
// cannot be opened, 12 when it is no valid data vector, 16 when its procedure or tables
// cannot be walked, 20 when the output cannot be written.
int runPlimsy(const std::vector<std::string> &args, ToolStreams io);
