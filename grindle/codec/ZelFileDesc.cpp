/*
 * Moves whole files between stdio and streams. A descriptor starts bound to the caller's FILE or
 * to none, zel_openFileDesc may once put a named file in its place, and zel_read_buffer and
 * zel_sendStream then work on whatever pFile holds. fOwnsFile, set only by a successful open,
 * decides whether deletion closes the file.
 */
#include "grindle/codec/ZelFileDesc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grindle/codec/ZelError.h"
#include "grindle/codec/internal/ZelStreamAppend.h"

using ZelGrindle::setLastError;

namespace {

int failed(const std::string &reason) {
  setLastError(reason);
  return 0;
}

}  // namespace

zel_fileDesc *zel_createFileDesc(FILE *bound) {
  auto *desc = static_cast<zel_fileDesc *>(std::calloc(1, sizeof(zel_fileDesc)));
  if (!desc) {
    setLastError("out of memory");
    return nullptr;
  }
  desc->pFile = bound;
  return desc;
}

int zel_openFileDesc(zel_fileDesc *desc, const char *name, int mode) {
  if (!desc || !name) return failed("zel_openFileDesc: no descriptor or no name");
  if (mode != ZEL_FILE_READ && mode != ZEL_FILE_WRITE) return failed("zel_openFileDesc: unknown mode " + std::to_string(mode));
  if (desc->fOwnsFile) return failed(std::string("zel_openFileDesc: ") + desc->pszName + " is open already");
  char *copy = strdup(name);
  if (!copy) return failed("out of memory");
  FILE *file = std::fopen(name, mode == ZEL_FILE_READ ? "rb" : "wb");
  if (!file) {
    // Saved before free, which may change errno, so that the text gives the reason fopen failed.
    const int error = errno;
    std::free(copy);
    return failed(std::string(name) + ": " + std::strerror(error));
  }
  // The descriptor changes only once both the copy and the open have succeeded; a failed open
  // leaves the bound stream in use.
  desc->pszName = copy;
  desc->pFile = file;
  desc->fOwnsFile = 1;
  return 1;
}

zel_stream *zel_read_buffer(zel_fileDesc *desc) {
  if (!desc || !desc->pFile) {
    setLastError("zel_read_buffer: no file to read");
    return nullptr;
  }
  zel_stream *buffer = zel_createStream(0);
  if (!buffer) {
    setLastError("out of memory");
    return nullptr;
  }
  unsigned char block[8192];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, desc->pFile)) > 0) {
    if (!ZelGrindle::appendToStream(*buffer, block, got)) {
      setLastError("out of memory");
      zel_deleteStream(buffer);
      return nullptr;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; without this test a partly read
  // file would pass as whole.
  if (std::ferror(desc->pFile)) {
    setLastError(std::string(desc->pszName ? desc->pszName : "input") + ": read error");
    zel_deleteStream(buffer);
    return nullptr;
  }
  return buffer;
}

int zel_sendStream(const zel_stream *stream, zel_fileDesc *desc) {
  if (!stream || !desc || !desc->pFile) return failed("zel_sendStream: no stream or no file to write");
  const std::size_t size = stream->uSize;
  // An empty stream skips fwrite but is still flushed; buffered bytes may fail only at the flush.
  const bool written = (!size || std::fwrite(stream->pStart, 1, size, desc->pFile) == size) &&
                       std::fflush(desc->pFile) == 0 && !std::ferror(desc->pFile);
  if (!written) return failed(std::string(desc->pszName ? desc->pszName : "output") + ": " + std::strerror(errno));
  return 1;
}

void zel_deleteFileDesc(zel_fileDesc *desc) {
  if (!desc) return;
  if (desc->fOwnsFile) std::fclose(desc->pFile);
  std::free(desc->pszName);
  std::free(desc);
}
