#pragma once
// Error-log entries of the framework and the checks that decide which files it may trust.
#include <string>

// The configuration file every detail names.
inline constexpr const char *PUBLISHER_CONFIG_FILE = "/etc/Ostrel/mok/qelPublisher.conf";

// Writes error-log entry `row` with `detail` (none when empty) as its one field of 256 bytes.
void pubErrorLog(int row, const char *file, int line, const std::string &detail);

// Whether the file at `path` may make the daemon run what it names: owned by root or by
// the daemon's user, and writable by neither group nor others. Otherwise `why` says why.
bool pubTrustedFile(const std::string &path, std::string *why);
