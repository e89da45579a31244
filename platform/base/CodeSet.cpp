/*
 * Converts texts between a code set and UTF-8 through iconv, behind a C interface. cu_iconv_open_1
 * makes a converter that owns an iconv descriptor and a mutex, cu_iconv_str_1 runs one whole text
 * through it, and cu_iconv_close_1 frees both. Each conversion first resets the descriptor, so a
 * text that failed halfway leaves no state for the next.
 */
#include "platform/base/CodeSet.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

struct cu_iconv {
  iconv_t descriptor;
  std::mutex lock;  // iconv keeps conversion state in the descriptor
};

namespace {

// A code-set name: 1 to 64 printable characters without blanks or '/'.
bool is_codeset_name(const char *name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > 64) return false;
  for (size_t k = 0; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    // A '/' would let a name carry an iconv suffix such as "//TRANSLIT", which changes how
    // unrepresentable characters are treated.
    if (c <= ' ' || c >= 0x7f || c == '/') return false;
  }
  return true;
}

}  // namespace

extern "C" {

int cu_iconv_open_1(const char *codeset, uint32_t direction, cu_iconv_t **converter) {
  if (!converter) return CU_ICONV_BAD_ARGUMENT;
  *converter = nullptr;
  if (direction != CU_ICONV_TO_UTF8 && direction != CU_ICONV_FROM_UTF8) return CU_ICONV_BAD_ARGUMENT;
  if (!codeset) codeset = nl_langinfo(CODESET);
  if (!codeset || !is_codeset_name(codeset)) return CU_ICONV_BAD_ARGUMENT;
  iconv_t d = direction == CU_ICONV_TO_UTF8 ? iconv_open("UTF-8", codeset) : iconv_open(codeset, "UTF-8");
  if (d == reinterpret_cast<iconv_t>(-1)) {
    switch (errno) {
      case ENOMEM: return CU_ICONV_NO_MEMORY;
      case EMFILE: case ENFILE: return CU_ICONV_NO_RESOURCE;
      default: return CU_ICONV_NOT_SUPPORTED;
    }
  }
  cu_iconv_t *c = new (std::nothrow) cu_iconv_t;
  if (!c) {
    // No converter owns the descriptor yet, so it has to be closed here.
    iconv_close(d);
    return CU_ICONV_NO_MEMORY;
  }
  c->descriptor = d;
  *converter = c;
  return CU_ICONV_OK;
}

int cu_iconv_str_1(cu_iconv_t *converter, uint32_t /*options*/, const char *input, size_t *input_length,
                   char **output, size_t *output_length) {
  if (!output) return CU_ICONV_BAD_ARGUMENT;
  *output = nullptr;
  if (!converter || !input) return CU_ICONV_BAD_ARGUMENT;
  const size_t length = input_length && *input_length ? *input_length : std::strlen(input);
  // Starts with four output bytes per input byte plus 16, so "abc" gets 28; the loop doubles this
  // when it is not enough.
  std::string result(length * 4 + 16, '\0');
  size_t done = 0;
  {
    std::lock_guard<std::mutex> guard(converter->lock);
    iconv(converter->descriptor, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(input);
    size_t in_left = length;
    // First the input, then the shift sequence that returns to the initial state.
    for (bool flushing = false;;) {
      // Worked out anew each round from the offset `done`, because resize may move the buffer.
      char *out = result.data() + done;
      size_t out_left = result.size() - done;
      size_t rc = flushing ? iconv(converter->descriptor, nullptr, nullptr, &out, &out_left)
                           : iconv(converter->descriptor, &in, &in_left, &out, &out_left);
      done = result.size() - out_left;
      if (rc != static_cast<size_t>(-1)) {
        if (flushing) break;
        // Stateful code sets such as ISO-2022-JP need this second phase to end the text in their
        // initial state.
        flushing = true;
      } else if (errno == E2BIG) {
        // iconv has moved `in` past what it converted, so the next round continues from there.
        result.resize(result.size() * 2);
      } else {
        return CU_ICONV_BAD_ARGUMENT;  // EILSEQ or EINVAL: the text is not valid or not representable
      }
    }
  }
  // Allocated with malloc because the caller releases it with free().
  char *text = static_cast<char *>(std::malloc(done + 1));
  if (!text) return CU_ICONV_NO_MEMORY;
  std::memcpy(text, result.data(), done);
  text[done] = '\0';
  *output = text;
  if (output_length) *output_length = done;
  return CU_ICONV_OK;
}

// No conversion may be running on the converter, since its mutex goes away with it.
int cu_iconv_close_1(cu_iconv_t *converter) {
  if (!converter) return CU_ICONV_OK;
  iconv_close(converter->descriptor);
  delete converter;
  return CU_ICONV_OK;
}

}  // extern "C"
