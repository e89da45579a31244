/*
 * Checks the structured input of control actions before it is used: the number and types of its
 * elements, its text elements, and a requested active version. The shape and text checks accept a
 * null input and report it as a mismatch or as null.
 */
#include "daemon/core/internal/ControlActionInput.h"

#include <cstring>

#include "daemon/peer/PeerVersions.h"
#include "daemon/support/OmbrelMessages.h"

namespace {

constexpr int ERROR_ACTION_INPUT = 0x1000f;

}  // namespace

// The count must match exactly and the types in order, so an empty type list fits only an input
// with no elements.
bool hasShape(const zv_structured_data_t *input, std::initializer_list<zv_data_type_t> types) {
  if (input == nullptr || input->element_count != types.size()) return false;
  uint32_t i = 0;
  for (zv_data_type_t type : types)
    if (input->elements[i++].data_type != type) return false;
  return true;
}

const char *nonEmptyText(const zv_structured_data_t *input, uint32_t index) {
  if (input == nullptr || index >= input->element_count) return nullptr;
  const zv_sd_element_t &element = input->elements[index];
  if (element.data_type != ZV_CHAR_PTR || element.value.text == nullptr || *element.value.text == '\0') return nullptr;
  return element.value.text;
}

cu_error_t *actionInputError(const char *actionName) {
  return pkgError(ERROR_ACTION_INPUT, MSG_ACTION_INPUT, "TOLVAControlRccp", __LINE__, __FILE__, nullptr,
                  actionName != nullptr ? actionName : "");
}

// `code` stays 0 for text that is too long or does not convert, but keeps the number when the
// range refuses it. With active 5 and installed 8, 4 and 9 are out of bounds, 5 is current, and 6
// to 8 are accepted.
version_check_t checkNewActiveVersion(const char *text, uint32_t active, uint32_t installed, uint32_t &code) {
  code = 0;
  if (strnlen(text, MAX_VERSION_TEXT + 1) > MAX_VERSION_TEXT) return version_check_t::VERSION_TOO_LONG;
  code = cvtVersionToNumeric(text);
  if (code == 0) return version_check_t::VERSION_NOT_TEXT;
  if (code < active || code > installed) return version_check_t::VERSION_OUT_OF_BOUNDS;
  if (code == active) return version_check_t::VERSION_CURRENT;
  return version_check_t::VERSION_OK;
}
