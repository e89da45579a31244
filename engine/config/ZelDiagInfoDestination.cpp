/*
 * Reduces the requested name to a plain file name at construction, and opens that file under the
 * node's root on demand. open() first makes sure of the directory, then opens the file and checks
 * what it got. Each failure is recorded by fail(), so the error number and text count only after
 * open() has returned null.
 */
#include "engine/config/ZelDiagInfoDestination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/NodePath.h"

namespace {

// A file name of the directory itself: no path separator, not "." or "..".
bool isPlainFileName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The file name that `name` gives in the diagnostics directory, or empty when it names
// anything else.
std::string fileNameOf(const std::string &name) {
  // With the slash in the prefix, the directory's path followed by "/a" gives "a", while "/b/a"
  // after it leaves "b/a", which is refused.
  const std::string directory = std::string(ZelDiagInfoDestination::cv_szDirectory) + "/";
  const std::string file = name.compare(0, directory.size(), directory) == 0 ? name.substr(directory.size()) : name;
  return isPlainFileName(file) ? file : std::string();
}

}  // namespace

ZelDiagInfoDestination::ZelDiagInfoDestination(const char *name) : iv_strFileName(fileNameOf(name ? name : "")) {}

bool ZelDiagInfoDestination::fail(int errorNumber, const std::string &text) {
  iv_nErrorNumber = errorNumber;
  iv_strErrorText = text;
  return false;
}

bool ZelDiagInfoDestination::prepareDirectory(const std::string &directory) {
  std::error_code error;
  // The error code overload keeps this from throwing; the lstat below decides whether the
  // directory is usable.
  std::filesystem::create_directories(directory, error);
  struct stat status;
  // lstat doesn't follow a link in the last place, so a link to a directory ends in ENOTDIR.
  if (lstat(directory.c_str(), &status) != 0) return fail(errno, std::strerror(errno));
  if (!S_ISDIR(status.st_mode))
    return fail(ENOTDIR, std::string("the diagnostics directory ") + cv_szDirectory + " is not a directory");
  return true;
}

std::FILE *ZelDiagInfoDestination::open() {
  if (iv_strFileName.empty()) {
    fail(EACCES, std::string("not a file of the diagnostics directory ") + cv_szDirectory);
    return nullptr;
  }
  const std::string directory = dorv_base::node_path(cv_szDirectory);
  if (!prepareDirectory(directory)) return nullptr;
  iv_strPath = directory + "/" + iv_strFileName;
  // Mode 0600 applies only when the file is created; an existing file keeps its mode.
  const int descriptor = ::open(iv_strPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    fail(errno, std::strerror(errno));
    return nullptr;
  }
  struct stat status;
  // Asks the descriptor, not the path, so the answer is about the very file that was opened.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    fail(EINVAL, "not a regular file");
    return nullptr;
  }
  std::FILE *file = fdopen(descriptor, "wb+");
  if (!file) {
    // Recorded before the close, which may change errno; the descriptor is still ours because
    // fdopen failed.
    fail(errno, std::strerror(errno));
    ::close(descriptor);
  }
  return file;
}
