#pragma once
// The exception that carries an error object through C++ code: where it was raised
// (function, source line and file), the error object and the trace component of the
// raiser. The exception owns its error object.
#include <exception>

#include "platform/base/CTraceComponent.h"
#include "platform/base/CuError.h"

namespace dorv_base {

class CErrorException : public std::exception {
 public:
  // `error` is adopted (released with the exception) when `adopt` is 1, else copied.
  // `code` is what getErrorCode answers; -1 takes the error object's id. With `traceLevel`
  // above 0 the error is recorded on `trace` (category 0) at that level; 0 records nothing,
  // for raisers that traced it already.
  CErrorException(const char *function, cu_error_t *error, unsigned line, const char *file,
                  CTraceComponent *trace, int code = -1, unsigned traceLevel = 0, int adopt = 1);
  CErrorException(const CErrorException &other);
  CErrorException &operator=(const CErrorException &) = delete;
  ~CErrorException() override;

  // The error's message ("" without an error object).
  const char *what() const noexcept override;
  virtual int getErrorCode() const noexcept;
  // The error object, owned by the exception; copy it (cu_dup_error_1) to keep it.
  virtual cu_error_t *getError() const noexcept;

  const char *getFunction() const noexcept { return function_; }
  unsigned getLine() const noexcept { return line_; }
  const char *getFile() const noexcept { return file_; }
  CTraceComponent *getTraceComponent() const noexcept { return trace_; }

 private:
  const char *function_;
  cu_error_t *error_;
  unsigned line_;
  const char *file_;
  CTraceComponent *trace_;
  int code_;
};

}  // namespace dorv_base
