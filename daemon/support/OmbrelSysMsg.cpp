/*
 * Writes system-log entries from the templates in fc_errtbl_Ombrel, or hands them to an installed
 * writer. The log functions drop a call when logging is off or the index lies outside the table.
 * log_message formats its own text, while log_sysmsg and log_sysmsg2 have it made from the
 * template and the detail bytes. All of them end in writeEntry, which picks the destination; the
 * installed writer is shared and is read and replaced under writerLock.
 */
#include "daemon/support/OmbrelSysMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "daemon/support/OmbrelCatalogue.h"
#include "platform/base/ThreadSafety.h"

std::atomic<bool> doSysMsgLogging{false};

namespace {

// Longest log text of an entry.
constexpr size_t LOG_TEXT_SIZE = 946;

// The writer a test installed; none writes to the error log.
dorv_base::AnnotatedMutex writerLock;
std::function<void(const SysMsgEntry &)> installedWriter GUARDED_BY(writerLock);

bool validTemplate(int index) { return index >= 0 && index < OMBREL_TEMPLATE_COUNT; }

void writeEntry(int index, const char *file, int line, const char *version, int kind, const void *detail,
                size_t length, char *last, const char *text) {
  {
    // Held while the installed writer runs, so entries reach it one at a time and setSysMsgWriter
    // waits for a running call. The lock is released before the error log is called.
    dorv_base::MutexLock lock(writerLock);
    if (installedWriter) {
      SysMsgEntry entry;
      entry.index = index;
      entry.kind = kind;
      if (detail) entry.detail.assign(static_cast<const char *>(detail), length);
      entry.text = text;
      installedWriter(entry);
      return;
    }
  }
  fc_log_error_1("Ombrel", "DORV", file, version, line, 0, kind, fc_errtbl_Ombrel[index].template_id, detail,
                 length, last, text);
}

void writeFromTemplate(int index, const char *file, int line, const char *version, int kind, const void *detail,
                       size_t length, char *last) {
  char text[LOG_TEXT_SIZE];
  text[0] = '\0';
  fc_mk_syslog_msg_1(&fc_errtbl_Ombrel[index], detail, length, text, sizeof text, rmd_catd);
  writeEntry(index, file, line, version, kind, detail, length, last, text);
}

// Appends `size` bytes; false when they do not fit (a text is then cut to what fits with
// its terminating zero).
bool pack(char *buffer, size_t &used, const void *data, size_t size, bool text) {
  // With 1000 bytes used, 12 are left: a 20-byte text keeps its first 11 bytes, gets its zero at
  // index 1011 and fills the buffer. A number that does not fit leaves buffer and count unchanged.
  size_t room = SYSMSG_DETAIL_SIZE - used;
  if (size <= room) {
    std::memcpy(buffer + used, data, size);
    used += size;
    return true;
  }
  if (text && room > 0) {
    std::memcpy(buffer + used, data, room - 1);
    buffer[SYSMSG_DETAIL_SIZE - 1] = '\0';
    used = SYSMSG_DETAIL_SIZE;
  }
  return false;
}

}  // namespace

void setSysMsgWriter(std::function<void(const SysMsgEntry &)> writer) {
  dorv_base::MutexLock lock(writerLock);
  installedWriter = std::move(writer);
}

void log_sysmsg(int index, const char *file, int line, const char *version, int kind, const void *detail,
                int length, char *last) {
  if (!doSysMsgLogging || !validTemplate(index)) return;
  writeFromTemplate(index, file, line, version, kind, detail, length > 0 ? static_cast<size_t>(length) : 0, last);
}

void log_message(int index, const char *file, int line, const char *version, int kind, const void *detail,
                 int length, char *last, const char *format, ...) {
  if (!doSysMsgLogging || !validTemplate(index)) return;
  char text[LOG_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  // Cuts longer text to 945 characters and the terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  writeEntry(index, file, line, version, kind, detail, length > 0 ? static_cast<size_t>(length) : 0, last, text);
}

void log_sysmsg2(int index, const char *file, int line, const char *version, int kind, ...) {
  if (!doSysMsgLogging || !validTemplate(index)) return;
  char detail[SYSMSG_DETAIL_SIZE] = {};
  size_t used = 0;
  bool room = true;
  va_list args;
  va_start(args, kind);
  for (int values = 0; values < SYSMSG_MAX_VALUES; ++values) {
    int type = va_arg(args, int);
    if (type == SYSMSG_END) break;
    switch (type) {
      case SYSMSG_INT:
      case SYSMSG_INT2: {
        int32_t number = va_arg(args, int32_t);
        // Once a value has not fitted, later ones are still read from the argument list but no
        // longer packed, even if they are small enough.
        if (room) room = pack(detail, used, &number, sizeof number, false);
        break;
      }
      case SYSMSG_DOUBLE: {
        char text[64];
        // Rounds to single precision first, so 16777217.0 is packed as "16777216.000000". The
        // longest finite float takes 47 characters with its sign, which fits in 64 bytes.
        std::snprintf(text, sizeof text, "%f", static_cast<double>(static_cast<float>(va_arg(args, double))));
        if (room) room = pack(detail, used, text, std::strlen(text) + 1, true);
        break;
      }
      case SYSMSG_STRING: {
        const char *text = va_arg(args, const char *);
        // A null string is packed as an empty one, a single zero byte.
        if (!text) text = "";
        if (room) room = pack(detail, used, text, std::strlen(text) + 1, true);
        break;
      }
      default:
        // The type of the value behind an unknown code is not known, so the remaining arguments
        // cannot be read.
        va_end(args);
        return;
    }
  }
  va_end(args);
  // Passes the whole 1012-byte buffer, not just the used part; the bytes after the last value are
  // zero from the initializer.
  writeFromTemplate(index, file, line, version, kind, detail, sizeof detail, nullptr);
}
