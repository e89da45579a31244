/*
 * Gives each exception an error object of its own: the constructor adopts or copies it, copying
 * the exception duplicates it, and the destructor releases it.
 */
#include "platform/base/CErrorException.h"

namespace dorv_base {

namespace {
// Null in gives null out, so an exception may carry no error object.
cu_error_t *copy_of(const cu_error_t *error) {
  cu_error_t *copy = nullptr;
  if (error) cu_dup_error_1(error, &copy);
  return copy;
}
}  // namespace

// function and file are kept as pointers, not copied, so the strings must outlive the exception
// and its copies, as literals do.
CErrorException::CErrorException(const char *function, cu_error_t *error, unsigned line, const char *file,
                                 CTraceComponent *trace, int code, unsigned traceLevel, int adopt)
    : function_(function ? function : ""),
      error_(adopt ? error : copy_of(error)),
      line_(line),
      file_(file ? file : ""),
      trace_(trace),
      code_(code == -1 ? cu_get_error_id_1(error) : code) {
  if (trace_ && traceLevel > 0 && trace_->isOn(0, traceLevel)) trace_->recordError(function_, line_, file_, error_);
}

CErrorException::CErrorException(const CErrorException &other)
    : std::exception(other),
      function_(other.function_),
      error_(copy_of(other.error_)),
      line_(other.line_),
      file_(other.file_),
      trace_(other.trace_),
      code_(other.code_) {}

CErrorException::~CErrorException() { cu_rel_error_1(error_); }

const char *CErrorException::what() const noexcept { return cu_get_errmsg_1(error_); }

int CErrorException::getErrorCode() const noexcept { return code_; }

cu_error_t *CErrorException::getError() const noexcept { return error_; }

}  // namespace dorv_base
