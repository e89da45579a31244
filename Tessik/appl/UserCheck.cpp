/*
 * Looks up a user's ids and checks that a configured command can be run by that user. lookUpUser
 * reports a missing user as an empty result, and getUserInfo turns that into the class's error.
 * checkCommand cuts the arguments off with executableOf, tests that the file exists, and then has
 * userTest run the test program as the user. Each failed check ends in badCommand, which throws.
 */
#include "Tessik/appl/UserCheck.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "Tessik/appl/TessikMessages.h"
#include "platform/rmf/CCommand.h"
#include "platform/rmf/RMErrors.h"

namespace vek_tessik {
namespace {

// The test program, run with separate arguments; no shell reads the path.
constexpr const char *TEST_PROGRAM = "/usr/bin/test";

[[noreturn]] void badCommand(const char *attributeName) {
  vek_agent::PXHException(kTessikCatalogue, "checkCommand", __LINE__, __FILE__, ERR_CHECK, MSG_BAD_COMMAND,
                        attributeName);
}

// Runs the test program with one test of the path as the user: true when it passes.
bool userTest(const char *test, const std::string &path, const char *userName) {
  dorv_rmf2v::CCommand command(256);
  const char *argv[] = {TEST_PROGRAM, test, path.c_str(), nullptr};
  // A non-zero result means the program was not run, so there is no exit code to read and the test
  // counts as failed.
  if (command.runUserProgram(argv, nullptr, userName, dorv_rmf2v::CCommand::CCOMMAND_WAIT) != 0) return false;
  return command.exitCode() == 0;
}

}  // namespace

std::optional<UserInfo> lookUpUser(const char *userName) {
  if (!userName || !*userName) return std::nullopt;
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer;
  try {
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    buffer.resize(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  } catch (const std::bad_alloc &) {
    throw dorv_rmf2v::RMOperError("getUserInfo", __LINE__, __FILE__, "malloc", ENOMEM);
  }
  passwd entry{};
  passwd *found = nullptr;
  int rc;
  do {
    rc = getpwnam_r(userName, &entry, buffer.data(), buffer.size(), &found);
  } while (rc == EINTR);
  // An unknown name gives rc 0 with a null result, so both are tested; a failed lookup looks the
  // same to the caller as a missing user.
  if (rc != 0 || !found) return std::nullopt;
  return UserInfo{found->pw_uid, found->pw_gid};
}

void getUserInfo(const char *userName, UserInfo &info) {
  std::optional<UserInfo> found = lookUpUser(userName);
  if (!found) vek_agent::PXHException(kTessikCatalogue, "getUserInfo", __LINE__, __FILE__, ERR_CHECK, MSG_BAD_USER);
  info = *found;
}

std::string executableOf(const char *command) {
  std::string executable;
  // isspace is undefined for negative values, hence the cast for bytes above 127. A null command
  // gives an empty text.
  for (const char *c = command; c && *c && !std::isspace(static_cast<unsigned char>(*c)); ++c) executable += *c;
  return executable;
}

void checkCommand(const char *command, const char *userName, const UserInfo &, const char *attributeName,
                  bool statOnly) {
  if (!command || command[0] != '/') badCommand(attributeName);
  const std::string executable = executableOf(command);
  struct stat status {};
  // This runs with the daemon's own rights; only the tests below run as the user.
  if (stat(executable.c_str(), &status) != 0) badCommand(attributeName);
  if (statOnly) return;
  for (const char *test : {"-x", "-r", "-f"})
    if (!userTest(test, executable, userName)) badCommand(attributeName);
}

}  // namespace vek_tessik
