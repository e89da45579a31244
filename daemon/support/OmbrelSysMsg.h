#pragma once
// System-log entries of the daemon: the 28 error-log templates (their texts in set 2 of
// "VEK.Ombrel.cat") and the functions that write an entry from a template. Nothing is
// written while doSysMsgLogging is off.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/FirstFailure.h"

// System-log entries are written (first-failure capture could be set up); set at start-up.
extern "C" std::atomic<bool> doSysMsgLogging;

inline constexpr int OMBREL_TEMPLATE_COUNT = 28;
extern const fc_template_t fc_errtbl_Ombrel[OMBREL_TEMPLATE_COUNT];

// Template indexes the daemon writes.
enum OmbrelSysMsgId : int {
  SYSMSG_STARTED = 0,
  SYSMSG_MEMBER_JOINED = 3,
  SYSMSG_MEMBER_LEFT = 4,
  SYSMSG_NOW_MASTER = 5,
  SYSMSG_NEW_MASTER = 6,
  SYSMSG_JOINED_GROUP = 7,
  SYSMSG_IW_MODE = 10,
  SYSMSG_STOPPED = 11,
  SYSMSG_JOIN_RETRY_EXCEEDED = 12,
  SYSMSG_GROUP_DISSOLVED = 14,
  SYSMSG_EXPELLED = 15,
  SYSMSG_KARV_NOGO = 16,
  SYSMSG_IVN_INCOMPATIBLE = 17,
  SYSMSG_IVN_LOWER = 18,
  SYSMSG_AVN_ABOVE_IVN = 19,
  SYSMSG_AVN_ABOVE_GAVN = 20,
};

// Type codes of the values of log_sysmsg2.
enum OmbrelSysMsgType : int {
  SYSMSG_INT = 0,
  SYSMSG_INT2 = 1,
  SYSMSG_DOUBLE = 2,
  SYSMSG_STRING = 3,
  SYSMSG_END = -1,
};
// The detail buffer of log_sysmsg2 and the most values it packs.
inline constexpr size_t SYSMSG_DETAIL_SIZE = 1012;
inline constexpr int SYSMSG_MAX_VALUES = 15;

// One entry from template `index` with `length` bytes of detail data; `kind` goes to the
// error log unchanged (2 for the start entry, 1 otherwise); `last` is passed on unchanged.
extern "C" void log_sysmsg(int index, const char *file, int line, const char *version, int kind,
                           const void *detail, int length, char *last);
// The same with the log text formatted from `format` and its values.
void log_message(int index, const char *file, int line, const char *version, int kind, const void *detail,
                 int length, char *last, const char *format, ...) __attribute__((format(printf, 9, 10)));
// The same with the detail packed from pairs of a type code and a value, ended by
// SYSMSG_END or after 15 values: integers as 4 bytes, doubles as "%f" text, strings as
// text, each text with its terminating zero; a value that does not fit in the buffer is
// cut (texts keep their terminating zero) and ends the packing. An unknown type code
// writes no entry.
void log_sysmsg2(int index, const char *file, int line, const char *version, int kind, ...);

// Where entries go: the error log unless a test installs a writer (empty restores it).
struct SysMsgEntry {
  int index = 0;
  int kind = 0;
  std::string detail;  // the detail bytes
  std::string text;    // the formatted log text
};
void setSysMsgWriter(std::function<void(const SysMsgEntry &)> writer);
