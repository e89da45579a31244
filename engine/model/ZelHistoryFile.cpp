/*
 * Saves the work item history as one externalized data vector in a file. writeHistoryFile fills a
 * table, takes its bytes and passes them to replaceFile, which prepares the directories, writes a
 * temporary file and renames it. A failure returns false up the chain and ends as a trace line, so
 * the caller is not told.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/language/OutMsg.h"
#include "engine/language/TableDefinition.h"
#include "engine/model/ZelStructure.h"
#include "platform/base/NodePath.h"

namespace {

ZelDataVector::TableDefinition historyTableDefinition() {
  ZelDataVector::TableDefinition spec;
  spec.uTableId = ZelWorkItemHistory::tsHistoryWorkitem;
  spec.uScopeId = ZelWorkItemHistory::tsHistoryWorkitem;
  for (ZelDataVector::Word column : {0x8010, 0x8020, 0x8030, 0x8040, 0x8050, 0x8061})
    spec.fixedColumns.push_back({column, false, {}});
  spec.blockColumns = {0x1011, 0x8071};
  return spec;
}

// Creates each missing directory of the path; refuses one that is a symbolic link.
bool makeDirectories(const std::string &directory, std::string &problem) {
  // Starting at 1 skips the root slash. For /var/lib the loop checks /var at 4 and the whole path
  // at 8.
  for (std::size_t at = 1; at <= directory.size(); ++at) {
    if (at != directory.size() && directory[at] != '/') continue;
    const std::string part = directory.substr(0, at);
    struct stat info {};
    if (lstat(part.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        problem = part + " is not a directory";
        return false;
      }
      continue;
    }
    if (mkdir(part.c_str(), 0750) != 0 && errno != EEXIST) {
      problem = part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool writeAll(int fd, const unsigned char *data, std::size_t size) {
  // A write may take only part of the data: if 4 of 10 bytes go out, the next pass sends the
  // remaining 6. An interrupted call is repeated from the same position.
  while (size != 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the file in full under a temporary name and renames it into place, so that the
// file always holds a complete vector; a symbolic link in the place is refused.
bool replaceFile(const std::string &directory, const std::string &name, const std::vector<unsigned char> &data,
                 std::string &problem) {
  if (!makeDirectories(directory, problem)) return false;
  const std::string path = directory + "/" + name;
  // Staying in the target's directory keeps both names on one file system, which rename needs to
  // replace the file in one step.
  const std::string temporary = path + ".tmp";
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    problem = path + " is not a regular file";
    return false;
  }
  // A temporary file left by a broken-off run would make the O_EXCL open fail. Usually there is
  // none, so the result is ignored.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    problem = temporary + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, data.data(), data.size());
  // Closed even after a failed write, so the descriptor is not leaked. The result counts because
  // some file systems report a write error only here.
  const bool closed = close(fd) == 0;
  // The rename is tried only after a full write and a good close, so any earlier failure leaves
  // the old file in place. The message is built before unlink, which could change errno.
  if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
    problem = path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

void ZelStructure::writeHistoryFile(const History &history) {
  static const ZelDataVector::TableDefinition spec = historyTableDefinition();
  std::vector<unsigned char> data;
  {
    ZelDataVector::OutMsg outMsg(nullptr, nullptr, false, false);
    history.query(*outMsg.addTable(spec), History::Filter{});
    data = outMsg.externalizeVector(0, 0);
  }
  const std::string directory = dorv_base::node_path(cv_szHistoryDirectory);
  std::string problem;
  if (directory.empty() || !replaceFile(directory, cv_szHistoryFileName, data, problem))
    trace(("KARVE-HIST: history file not written: " + problem).c_str());
}
