/*
 * Builds the environment entries that load nss_wrapper into a program, so that its host lookups
 * read the given hosts file. The choice depends on the sanitizer found in the program that the
 * command line really runs.
 */
#include "platform/dorvd/internal/HostsPreload.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dorvd/internal/ProgramSanitizer.h"

namespace dorv_hub {

namespace {

// A colon-separated list of dorvd's environment with `entry` added once.
std::string extended(const char *variable, const std::string &entry) {
  const char *current = std::getenv(variable);
  if (!current || !*current) return std::string(variable) + "=" + entry;
  // Colons around both sides make only whole entries match: "/a/lib" is not found in "/a/lib2:/b".
  if ((":" + std::string(current) + ":").find(":" + entry + ":") != std::string::npos)
    return std::string(variable) + "=" + current;
  return std::string(variable) + "=" + current + ":" + entry;
}

// The program a command line runs: after "env" and its assignments, the first word that is
// none; otherwise the first word.
std::string programRun(const std::vector<std::string> &argv) {
  if (std::filesystem::path(argv[0]).filename() != "env") return argv[0];
  // For "env A=1 prog x" this returns "prog".
  for (std::size_t i = 1; i < argv.size(); ++i)
    if (argv[i].find('=') == std::string::npos) return argv[i];
  return argv[0];
}

}  // namespace

std::string HostsPreload::findLibrary() {
  for (const char *dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib"}) {
    std::string path = std::string(dir) + "/libnss_wrapper.so";
    if (::access(path.c_str(), R_OK) == 0) return path;
  }
  return "";
}

std::vector<std::string> HostsPreload::environmentFor(const std::vector<std::string> &argv) const {
  if (library_.empty() || argv.empty()) return {};
  const ProgramSanitizer sanitizer = sanitizerOf(programRun(argv));
  // Programs with the thread sanitizer run without the preload.
  if (sanitizer == ProgramSanitizer::THREAD) return {};
  std::vector<std::string> entries = {extended("LD_PRELOAD", library_), "NSS_WRAPPER_HOSTS=" + hostsFile_};
  if (sanitizer == ProgramSanitizer::ADDRESS) {
    // The address sanitizer stops a program whose first library is not its own runtime, as happens
    // with a preload, and it does not accept libraries opened with RTLD_DEEPBIND. These two
    // entries turn off both conflicts.
    entries.push_back(extended("ASAN_OPTIONS", "verify_asan_link_order=0"));
    entries.push_back("NSS_WRAPPER_DISABLE_DEEPBIND=1");
  }
  return entries;
}

}  // namespace dorv_hub
