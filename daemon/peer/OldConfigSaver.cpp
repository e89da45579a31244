/*
 * Writes a copy of a configuration under a name made from its version, trying numbered names while
 * the wanted one is taken. Creation is exclusive, so an existing file shows up as EEXIST, and only
 * then are its bytes compared with the data.
 */
#include "daemon/peer/OldConfigSaver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {
bool sameContent(const std::string &file, std::string_view data) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return held == data;
}

// Writes a new file; false with errno when it exists or cannot be written whole.
bool writeNew(const std::string &file, std::string_view data) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // An interrupted write is repeated from the same offset.
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  const int saved = errno;
  const bool whole = done == data.size() && ::close(fd) == 0;
  if (!whole) {
    ::unlink(file.c_str());
    errno = saved;
  }
  return whole;
}
}  // namespace

bool isSafeClusterName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

OldConfigSave saveOldConfig(const std::string &basePath, const std::string &clusterName, uint64_t cvn,
                            std::string_view data) {
  OldConfigSave result;
  if (!isSafeClusterName(clusterName)) {
    result.error = "the cluster name \"" + clusterName + "\" would lead the saved configuration out of its folder";
    return result;
  }
  // The two words stand side by side: low 5 and high 20 give "520", and so do low 52 and high 0. A
  // name therefore does not prove the version, which is why the content is compared.
  const std::string name = basePath + "." + std::to_string(static_cast<uint32_t>(cvn)) +
                           std::to_string(static_cast<uint32_t>(cvn >> 32));
  for (unsigned suffix = 0; suffix < 1000; ++suffix) {
    const std::string file = suffix ? name + "." + std::to_string(suffix) : name;
    if (writeNew(file, data)) {
      result.saved = true;
      result.file = file;
      return result;
    }
    // Only a taken name is worth another suffix; a missing folder or a full disk would fail again.
    if (errno != EEXIST) {
      result.error = file + ": " + std::strerror(errno);
      return result;
    }
    // Saving the same configuration twice finds the first copy and adds no second file.
    if (sameContent(file, data)) {
      result.saved = true;
      result.file = file;
      return result;
    }
  }
  result.error = name + ": no free file name";
  return result;
}
