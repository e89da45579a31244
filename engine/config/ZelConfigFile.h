#pragma once

// A configuration file opened for one read: map and set files as text lines of any length,
// part files as bytes. Names are system paths, resolved under the node's root; the file is
// closed when the object goes out of scope, on every path of a read.
#include <cstddef>
#include <cstdio>
#include <string>

class ZelConfigFile {
 public:
  // Opens `name` with the C mode `mode`; isOpen() tells whether that worked, and
  // getErrorNumber() why not. After a failed read, getErrorNumber() gives its reason.
  ZelConfigFile(const std::string &name, const char *mode);
  ~ZelConfigFile();
  ZelConfigFile(const ZelConfigFile &) = delete;
  ZelConfigFile &operator=(const ZelConfigFile &) = delete;

  bool isOpen() const { return iv_pFile != nullptr; }
  int getErrorNumber() const { return iv_nErrorNumber; }

  // The next line without its terminator, whatever its length; false at the end of the
  // file or at a read error (hasReadError()).
  bool readLine(std::string &line);
  // Reads `length` bytes from `offset`; false on a short read (at the end of the file, or
  // at a read error).
  bool readAt(long offset, unsigned char *buffer, std::size_t length);
  // The file's size in bytes, -1 when it cannot be told.
  long getSize();
  bool hasReadError() const;

 private:
  std::FILE *iv_pFile;
  int iv_nErrorNumber = 0;
  char *iv_pLine = nullptr;
  std::size_t iv_uLineCapacity = 0;
};
