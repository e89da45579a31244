/*
 * Writes error-log entries with an optional detail field, and checks the owner and mode of a file.
 */
#include "event/publisher/PubErrorLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "event/publisher/PublisherSupport.h"

void pubErrorLog(int row, const char *file, int line, const std::string &detail) {
  if (detail.empty()) {
    publisher_sysmsg(row, file, line, "1.0", 1, nullptr, 0, nullptr);
    return;
  }
  // Zeroed first, so a detail cut to 255 bytes still ends in a NUL.
  char field[256] = {};
  std::memcpy(field, detail.data(), detail.size() < sizeof field - 1 ? detail.size() : sizeof field - 1);
  publisher_sysmsg(row, file, line, "1.0", 1, field, sizeof field, nullptr);
}

bool pubTrustedFile(const std::string &path, std::string *why) {
  struct stat info;
  // stat follows symbolic links, so the owner and mode tested below are those of the link's
  // target.
  if (::stat(path.c_str(), &info) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    *why = path + " is owned by neither root nor the daemon's user";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = path + " is writable by group or others";
    return false;
  }
  return true;
}
