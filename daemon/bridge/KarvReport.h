#pragma once
// The text of a diagnostic report: always NUL-terminated, grown by doubling plus one so that
// many short appends cost few copies. It also carries the resource whose votes are listed.
#include "daemon/bridge/TOLVA_KARV.h"

class TOLVA_KARV::Report {
 public:
  static constexpr long INITIAL_CAPACITY = 4095;

  Report();
  ~Report();
  Report(const Report &) = delete;
  Report &operator=(const Report &) = delete;

  // Empty again with the initial capacity; no resource.
  void reset();
  // Nothing for a null or empty text.
  void append(const char *s);
  void appendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // With `do_reset` the caller takes the text itself and the report starts again empty;
  // otherwise a copy. Either is an array for delete[].
  char *read(bool do_reset);

  ZelResource *getResource() const { return _zr_res; }
  void setResource(ZelResource *resource) { _zr_res = resource; }
  // Characters the text holds without its NUL, and those used.
  long capacity() const { return max; }
  long length() const { return len; }

 private:
  char *text = nullptr;
  ZelResource *_zr_res = nullptr;
  long max = 0;
  long len = 0;
};
