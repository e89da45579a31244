#pragma once

// Where diagnostic snapshots and recordings may be written: files of one diagnostics
// directory under the node's root. A destination is a plain file name of that directory, or
// the directory's system path followed by one; the file is opened for reading and writing,
// created or truncated, never through a symbolic link and only when it is a regular file.
#include <cstdio>
#include <string>

class ZelDiagInfoDestination {
 public:
  // The diagnostics directory as a system path.
  static constexpr const char *cv_szDirectory = "/var/zv/log/mc/VEK.Ombrel/diag";

  explicit ZelDiagInfoDestination(const char *name);

  // Opens the file; null on failure, with getErrorNumber() and getErrorText() telling why.
  std::FILE *open();
  // The path the file is opened at, under the node's root.
  const std::string &getPath() const { return iv_strPath; }
  int getErrorNumber() const { return iv_nErrorNumber; }
  const std::string &getErrorText() const { return iv_strErrorText; }

 private:
  bool fail(int errorNumber, const std::string &text);
  bool prepareDirectory(const std::string &directory);

  std::string iv_strFileName;
  std::string iv_strPath;
  int iv_nErrorNumber = 0;
  std::string iv_strErrorText;
};
