/*
 * Opens, checks, creates, converts and closes the storage behind a cache, and reads and writes the
 * 54-byte text header of a cache file. cache_constructor must run before cache_open_file, which
 * sets up a file or a memory ring and then the read state. For a file, a leftover backup is put
 * back, the lock is taken, and the first bytes decide whether the content is new, sound, damaged
 * or headerless and to be converted. The written_ fields remember the header on disk, so that an
 * unchanged one is not written again.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "platform/base/NodePath.h"

using namespace event_delivery::cache;

namespace {

constexpr long CONVERT_BLOCK = 8192;
constexpr long CONVERT_EXTRA = 8246;  // what an old file's content is given besides itself

// Wide enough for any ten digits, so a number above INT_MAX arrives intact and is refused by
// headerIsSound.
struct Header {
  long long maxsz, head, tail;
};

// One "%10ld" field with its label and newline at `at`; false when it is not one.
bool parseField(const char *text, const char *label, long long &value) {
  // A field takes 18 bytes: a 7-byte label, 10 characters for the right-aligned number and a
  // newline at index 17.
  if (memcmp(text, label, 7) != 0 || text[17] != '\n') return false;
  const char *at = text + 7, *end = text + 17;
  while (at < end && *at == ' ') ++at;
  // Ten blanks hold no number. A sign fails as well, in the digit check below.
  if (at == end) return false;
  value = 0;
  for (; at < end; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + (*at - '0');
  }
  return true;
}

bool parseHeader(const char *text, Header &header) {
  return parseField(text, "maxsz: ", header.maxsz) && parseField(text + 18, "head : ", header.head) &&
         parseField(text + 36, "tail : ", header.tail);
}

// A header that the file can hold: its sizes and offsets within bounds and the file as long
// as the events it claims.
bool headerIsSound(const Header &h, long fileSize) {
  if (h.maxsz < CACHE_MIN_SIZE || h.maxsz > INT_MAX) return false;
  auto inRing = [&](long long offset) { return offset >= CACHE_HEADER_SIZE && offset < h.maxsz; };
  // Three states are accepted: both offsets zero for a new cache, a zero head with the tail kept
  // after the last event was stepped over, and both offsets inside the ring while events are
  // stored.
  bool empty = h.head == 0 && h.tail == 0;
  bool stepped = h.head == 0 && inRing(h.tail);
  bool events = inRing(h.head) && inRing(h.tail);
  if (!empty && !stepped && !events) return false;
  if (!events) return true;
  // Wrapped events run to the end of the ring and go on behind the header, so the file must have
  // its full size. With maxsz 100000, head 800 and tail 200 it needs 100000 bytes; with head 200
  // and tail 800 it needs only 800.
  bool wraps = h.tail < h.head || (h.tail == h.head && h.head != CACHE_HEADER_SIZE);
  return fileSize >= (wraps ? h.maxsz : h.tail);
}

// A second call does nothing, because fd is -1 by then.
void closeFile(event_cache &cache) {
  if (cache.fd >= 0) {
    sys_unlock_file(cache.fd);
    sys_close_file(cache.fd);
  }
  cache.fd = -1;
}

// Puts the backup back only when the file itself is missing. It has to run before openLocked,
// whose O_CREAT would put an empty file at the path and so hide the backup.
void recoverBackup(const char *path) {
  std::string backup = std::string(path) + ".bak";
  if (!sys_file_exists(path) && sys_file_exists(backup.c_str())) sys_rename(backup.c_str(), path);
}

// Opens the file, making its directory when needed, and takes its lock; false on failure.
bool openLocked(event_cache &cache, const char *path) {
  int fd = sys_open_file(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    ED_TRACE(ED_TR0, MODULE, "cache_open_file(): Making dir where cache file lives.");
    std::string dir = path;
    size_t slash = dir.rfind('/');
    // Without a slash, or with only the one for the root, there is no directory to make. Otherwise
    // "/a/b/cache" leaves "/a/b".
    if (slash == std::string::npos || slash == 0) {
      ED_TRACE(ED_ERR, MODULE, "cache_open_file(): Couldn't open cache file at all.");
      return false;
    }
    dir.resize(slash);
    if (sys_mkdir_r(dir.c_str()) != 0) {
      ED_TRACE(ED_ERR, MODULE, "cache_open_file(): Making dir for cache file failed.");
      return false;
    }
    fd = sys_open_file(path, O_RDWR | O_CREAT);
    if (fd < 0) {
      ED_TRACE(ED_ERR, MODULE, "cache_open_file(): Couldn't open cache file at all.");
      return false;
    }
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ED_TRACE(ED_ERR, MODULE, "cache_open_file(): %s is not a regular file.", path);
    sys_close_file(fd);
    return false;
  }
  // Two writers of one ring and header would corrupt both.
  if (!sys_lock_file(fd)) {
    ED_TRACE(ED_ERR, MODULE, "cache_open_file(): %s is in use by another cache.", path);
    sys_close_file(fd);
    return false;
  }
  // Stored only once the lock is held, so the failure paths above close their own descriptor and
  // leave the cache without one.
  cache.fd = fd;
  return true;
}

void startNew(event_cache &cache, int size) {
  cache.maxsz = size;
  cache.head = cache.tail = 0;
  // No real maxsz equals -1, so writeHeader cannot take the header for unchanged. If the write
  // fails the value stays, and the next sync tries again.
  cache.written_maxsz = -1;
  if (!writeHeader(cache)) ED_TRACE(ED_ERR, MODULE, "write header failed");
}

// Moves a damaged file aside and starts a new one at the path.
bool replaceDamaged(event_cache &cache, const char *path, int size) {
  closeFile(cache);
  std::string aside = std::string(path) + ".damaged";
  // Only the latest damaged file is kept; one set aside earlier gives way.
  sys_remove(aside.c_str());
  ED_TRACE(ED_ERR, MODULE, "cache file %s has a damaged header; moved to %s", path, aside.c_str());
  if (!sys_rename(path, aside.c_str()) || !openLocked(cache, path)) return false;
  startNew(cache, size);
  return true;
}

}  // namespace

extern "C" {

// The caller must give pCC a value beforehand, since it is read and kept while the rest is zeroed.
// The descriptor becomes -1 because 0 is a valid one.
void cache_constructor(event_cache *cache) {
  if (!cache) return;
  cache_controller *controller = cache->pCC;
  memset(cache, 0, sizeof *cache);
  cache->fd = -1;
  cache->written_maxsz = -1;
  cache->pCC = controller;
}

// Frees the buffers but not the struct itself. Bytes still in wbuf are not written out here, so
// whoever wants them kept must sync first.
void cache_destructor(event_cache *cache) {
  if (!cache) return;
  closeFile(*cache);
  doFree(cache->file_path);
  doFree(cache->buf);
  doFree(cache->wbuf);
  cache->file_path = cache->buf = cache->wbuf = cache->curr_pos = nullptr;
}

// Empties the read window without moving the head, so the next read of a file cache fetches from
// the head again.
void cache_buffer_reset(event_cache *cache) {
  cache->bytes_read = 0;
  cache->curr_pos = cache->buf;
  cache->head_at_read = cache->head;
}

int cache_open_file(event_cache *cache, const char *path, int size, int persistence) {
  if (!cache) return 0;
  if (persistence && (cache->file_path || !path || !*path)) return 0;
  if (size < CACHE_MIN_SIZE) {
    ED_TRACE(ED_WNG, MODULE, "Suggested cache size %ld is less than the minmum of %ld ", static_cast<long>(size),
             static_cast<long>(CACHE_MIN_SIZE));
    ED_TRACE(ED_WNG, MODULE, "setting cache max_size to the minimum");
    size = CACHE_MIN_SIZE;
  }
  // Must be set before the open below, because allocateReadBuffer chooses the buffer size by it.
  cache->persistence = persistence ? 1 : 0;
  int ok = persistence ? cache_open_file_f(cache, path, size) : cache_open_file_b(cache, size);
  if (!ok) return 0;
  // Marks where the events found at opening end; 0 means there are none. cache_step_results clears
  // it when the head gets there.
  cache->tail_on_open = cache->head ? cache->tail : 0;
  cache->curr_step_no = cache->bytes_to_write = 0;
  cache_buffer_reset(cache);
  return 1;
}

int cache_open_file_f(event_cache *cache, const char *path, int size) {
  recoverBackup(path);
  if (!openLocked(*cache, path)) return 0;
  cache->file_path = doStrdup(path);
  char text[CACHE_HEADER_SIZE];
  long n = sys_lseek(cache->fd, 0, SEEK_SET) == 0 ? sys_read(cache->fd, text, CACHE_HEADER_SIZE) : -1;
  long fileSize = sys_get_file_size2(cache->fd);
  bool ok = true;
  Header header{};
  if (n < 0) {
    ok = false;
  } else if (n == 0) {
    // An empty file is also what cache_truncate leaves behind, and it starts over with the
    // configured size.
    startNew(*cache, size);
  } else if (n >= 6 && memcmp(text, "maxsz:", 6) == 0) {
    if (n == CACHE_HEADER_SIZE && parseHeader(text, header) && headerIsSound(header, fileSize)) {
      cache->maxsz = static_cast<int>(header.maxsz);
      cache->head = static_cast<int>(header.head);
      cache->tail = static_cast<int>(header.tail);
      // These three match the disk, so a sync without changes skips the header write.
      cache->written_maxsz = cache->maxsz;
      cache->written_head = cache->head;
      cache->written_tail = cache->tail;
      // The size in the file wins; a different configured size is only reported.
      if (cache->maxsz != size) {
        ED_TRACE(ED_WNG, MODULE, "BufferSize in the cache file [%ld] is different than configured Size [%ld]!",
                 static_cast<long>(cache->maxsz), static_cast<long>(size));
        if (cache->maxsz > size)
          ED_TRACE(ED_WNG, MODULE, "BufferSize in the cache file [%ld] is greater than configured size [%ld]",
                   static_cast<long>(cache->maxsz), static_cast<long>(size));
      }
    } else {
      ok = replaceDamaged(*cache, path, size);
    }
  } else if (fileSize + CONVERT_EXTRA > INT_MAX) {
    ok = replaceDamaged(*cache, path, size);
  } else {
    ok = cache_convert_file(cache, fileSize) == 1;
  }
  if (!ok) {
    closeFile(*cache);
    doFree(cache->file_path);
    cache->file_path = nullptr;
    return 0;
  }
  allocateReadBuffer(*cache);
  return 1;
}

// Renews only the descriptor and its lock; head, tail and both buffers stay as they are, so a sync
// can repeat its write.
int cache_reopen_file_f(event_cache *cache) {
  if (!cache->file_path) {
    ED_TRACE(ED_ERR, MODULE, "attempt to REOPEN a path that has been set to NULL, failed.");
    return 0;
  }
  closeFile(*cache);
  recoverBackup(cache->file_path);
  return openLocked(*cache, cache->file_path) ? 1 : 0;
}

int cache_open_file_b(event_cache *cache, int size) {
  cache->maxsz = size;
  cache->head = cache->tail = 0;
  allocateReadBuffer(*cache);
  return 1;
}

int cache_convert_file(event_cache *cache, long length) {
  char block[CONVERT_BLOCK];
  // Shifts the content up by 54 bytes to make room for the header. Going from the end backwards, a
  // block lands only on bytes that were already moved: of 10000 bytes, 1808 to 10000 go to 1862
  // first, then 0 to 1808 go to 54.
  for (long end = length; end > 0;) {
    long start = end > CONVERT_BLOCK ? end - CONVERT_BLOCK : 0;
    long n = end - start;
    if (sys_lseek(cache->fd, start, SEEK_SET) != start || sys_read(cache->fd, block, n) != n ||
        sys_lseek(cache->fd, start + CACHE_HEADER_SIZE, SEEK_SET) != start + CACHE_HEADER_SIZE ||
        sys_write(cache->fd, block, n) != n)
      return 0;
    end = start;
  }
  // For 10000 old bytes the ring ends at 18246 and the tail stands at 10054, which leaves 8192
  // bytes for new events.
  cache->maxsz = static_cast<int>(length + CONVERT_EXTRA);
  cache->head = CACHE_HEADER_SIZE;
  cache->tail = static_cast<int>(length + CACHE_HEADER_SIZE);
  cache->written_maxsz = -1;
  if (!writeHeader(*cache)) {
    ED_TRACE(ED_ERR, MODULE, "write header failed");
    return 0;
  }
  return 1;
}

}  // extern "C"

namespace event_delivery::cache {

void allocateReadBuffer(event_cache &cache) {
  // A file cache reads through a window of fixed size, while for a memory cache this buffer is the
  // ring itself. The extra byte holds the NUL behind a full buffer.
  long size = cache.persistence ? static_cast<long>(CACHE_BUFFER_SIZE) : cache.maxsz;
  doFree(cache.buf);
  cache.buf = static_cast<char *>(doCalloc(size + 1, 1));
  cache.curr_pos = cache.buf;
  cache.bytes_read = 0;
}

bool writeHeader(event_cache &cache) {
  if (cache.written_maxsz == cache.maxsz && cache.written_head == cache.head && cache.written_tail == cache.tail)
    return true;
  char text[96];  // 54 bytes for every int value
  snprintf(text, sizeof text, HEADER_FORMAT, static_cast<long>(cache.maxsz), static_cast<long>(cache.head),
           static_cast<long>(cache.tail));
  if (sys_write_at(cache.fd, text, CACHE_HEADER_SIZE, 0) != CACHE_HEADER_SIZE) return false;
  // Updated only after a complete write, so a failed one is not mistaken for done.
  cache.written_maxsz = cache.maxsz;
  cache.written_head = cache.head;
  cache.written_tail = cache.tail;
  return true;
}

bool readRing(event_cache &cache, long offset, char *into, long length) {
  while (length > 0) {
    // A range that crosses the end goes on behind the header: with maxsz 1000, 300 bytes from 900
    // are read as 100 at 900 and 200 at 54. A short read counts as failure.
    long n = offset + length > cache.maxsz ? cache.maxsz - offset : length;
    if (sys_read_at(cache.fd, into, n, offset) != n) return false;
    into += n;
    length -= n;
    offset = CACHE_HEADER_SIZE;
  }
  return true;
}

}  // namespace event_delivery::cache
