// Fuzz target of the control class's action input checks and of the new active version
// texts: structured data of any element count and types, with texts of any bytes, never
// makes a check read an element that is not there, and a version text is taken only when it
// names a version between the active and the installed one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/core/internal/ControlActionInput.h"
#include "daemon/peer/PeerVersions.h"

namespace {

constexpr zv_data_type_t kTypes[] = {ZV_UINT32, ZV_UINT64, ZV_CHAR_PTR, ZV_BINARY_PTR, ZV_INT32};

// Structured data from the bytes: a count, then per element a type and, for a text, its
// bytes up to a NUL (a text byte of 0xff stands for an absent text).
zv_structured_data_t *inputOf(const uint8_t *&data, size_t &size) {
  const uint32_t count = size > 0 ? data[0] % 5 : 0;
  if (size > 0) ++data, --size;
  zv_structured_data_t *sd = cu_new_sd_1(count);
  for (uint32_t i = 0; i < count; ++i) {
    zv_sd_element_t &e = sd->elements[i];
    e.data_type = size > 0 ? kTypes[data[0] % 5] : ZV_UINT32;
    if (size > 0) ++data, --size;
    if (e.data_type == ZV_CHAR_PTR && size > 0 && data[0] == 0xff) {
      ++data, --size;  // an absent text
    } else if (e.data_type == ZV_CHAR_PTR) {
      size_t n = strnlen(reinterpret_cast<const char *>(data), size);
      e.value.text = strndup(reinterpret_cast<const char *>(data), n);
      n = n < size ? n + 1 : n;
      data += n, size -= n;
    } else if (e.data_type == ZV_BINARY_PTR) {
      e.value.binary = cu_new_binary_1(data, size > 4 ? 4 : static_cast<uint32_t>(size));
    } else if (size > 0) {
      e.value.u32 = data[0];
    }
  }
  return sd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zv_structured_data_t *sd = inputOf(data, size);
  const bool shapes[] = {
      hasShape(sd, {ZV_UINT32, ZV_CHAR_PTR, ZV_CHAR_PTR}), hasShape(sd, {ZV_CHAR_PTR, ZV_UINT32}),
      hasShape(sd, {ZV_BINARY_PTR}),                        hasShape(sd, {ZV_UINT32, ZV_CHAR_PTR, ZV_UINT32}),
      hasShape(sd, {ZV_UINT32, ZV_UINT64}),                 hasShape(nullptr, {ZV_UINT32}),
  };
  if (shapes[5]) std::abort();
  for (uint32_t i = 0; i < 6; ++i) {
    const char *text = nonEmptyText(sd, i);
    if (text != nullptr && (i >= sd->element_count || sd->elements[i].data_type != ZV_CHAR_PTR || *text == '\0'))
      std::abort();
  }
  cu_free_sd_1(sd);

  const std::string version(reinterpret_cast<const char *>(data), size);
  const uint32_t active = size > 0 ? TOLVA_R11_VN + data[0] : TOLVA_R11_VN;
  uint32_t code = 0;
  switch (checkNewActiveVersion(version.c_str(), active, TOLVA_INSTALLED_VN, code)) {
    case version_check_t::VERSION_TOO_LONG:
      if (std::strlen(version.c_str()) <= MAX_VERSION_TEXT) std::abort();
      break;
    case version_check_t::VERSION_NOT_TEXT:
      if (code != 0 || cvtVersionToNumeric(version.c_str()) != 0) std::abort();
      break;
    case version_check_t::VERSION_OUT_OF_BOUNDS:
      if (code >= active && code <= TOLVA_INSTALLED_VN) std::abort();
      break;
    case version_check_t::VERSION_CURRENT:
      if (code != active) std::abort();
      break;
    case version_check_t::VERSION_OK:
      if (code <= active || code > TOLVA_INSTALLED_VN || std::strlen(version.c_str()) > MAX_VERSION_TEXT) std::abort();
      break;
  }
  return 0;
}
