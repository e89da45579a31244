#pragma once
// The checks of an application's user and commands on the node that runs them: the user
// must exist in the password database, and each command must be an absolute path to a
// regular file that the user may read and run. No shell takes part: the test of the
// user's rights runs the test program with the path as a separate argument, as the user.
#include <cstdint>
#include <optional>
#include <string>

namespace vek_tessik {

struct UserInfo {
  uint32_t uid = 0;
  uint32_t gid = 0;
};

// The user and group ids of a user in the password database; nothing for an empty or null
// name or a name without an entry.
std::optional<UserInfo> lookUpUser(const char *userName);

// The user and group ids of the user; throws the class's error 3186-010 for an empty or
// null name or a name without an entry.
void getUserInfo(const char *userName, UserInfo &info);

// The executable of a command line: the text up to its first white-space character.
std::string executableOf(const char *command);

// Throws the class's error 3186-011 naming `attributeName` unless the command begins with
// "/" and its executable exists, and (unless `statOnly`) is a regular file that the user
// may read and execute.
void checkCommand(const char *command, const char *userName, const UserInfo &info, const char *attributeName,
                  bool statOnly);

}  // namespace vek_tessik
