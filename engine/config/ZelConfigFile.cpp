/*
 * Wraps a C stream for one configuration file and keeps the reason of a failed open or read in one
 * error number, by which callers tell a read error from the plain end of the file.
 */
#include "engine/config/ZelConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/NodePath.h"

ZelConfigFile::ZelConfigFile(const std::string &name, const char *mode) {
  const std::string path = dorv_base::node_path(name);
  errno = 0;
  // An empty path is not opened and counts as ENOENT.
  iv_pFile = path.empty() ? nullptr : std::fopen(path.c_str(), mode);
  if (!iv_pFile) iv_nErrorNumber = path.empty() ? ENOENT : errno;
}

ZelConfigFile::~ZelConfigFile() {
  std::free(iv_pLine);
  if (iv_pFile) std::fclose(iv_pFile);
}

bool ZelConfigFile::readLine(std::string &line) {
  errno = 0;
  const ssize_t length = getline(&iv_pLine, &iv_uLineCapacity, iv_pFile);
  if (length < 0) {
    // EIO stands in when errno is 0, so that a read error cannot pass for the end of the file.
    if (std::ferror(iv_pFile)) iv_nErrorNumber = errno ? errno : EIO;
    return false;
  }
  line.assign(iv_pLine, static_cast<std::size_t>(length));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return true;
}

bool ZelConfigFile::readAt(long offset, unsigned char *buffer, std::size_t length) {
  errno = 0;
  if (std::fseek(iv_pFile, offset, SEEK_SET) != 0) {
    iv_nErrorNumber = errno ? errno : EIO;
    return false;
  }
  // A file of 5 bytes asked for 12 gives false with the error number still 0.
  if (std::fread(buffer, 1, length, iv_pFile) == length) return true;
  if (std::ferror(iv_pFile)) iv_nErrorNumber = errno ? errno : EIO;
  return false;
}

long ZelConfigFile::getSize() {
  struct stat status;
  if (fstat(fileno(iv_pFile), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long>(status.st_size);
}

bool ZelConfigFile::hasReadError() const { return iv_nErrorNumber != 0; }
