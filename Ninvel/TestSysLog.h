#pragma once
// The system-log lines of test resources: written as "Ninveld" with the process id,
// facility daemon, priority information. Tests install a sink that receives the lines
// instead.
#include <functional>
#include <string>

namespace vek_ninvel {

using TestSysLogSink = std::function<void(const std::string &line)>;

// Formats the line from a format of the program with the resource's name and an optional
// number, and writes it.
void testSysLog(const char *format, const std::string &name, int number = 0);
// Replaces the system log (an empty sink restores it).
void setTestSysLogSink(TestSysLogSink sink);

}  // namespace vek_ninvel
