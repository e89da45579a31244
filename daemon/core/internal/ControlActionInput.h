#pragma once
// The input checks of the control class's actions: the shape of an action's structured data
// (element count and types, so that no element is read that is not there), its texts, and
// the checks of a new active version's text that come before the migration's own.
#include <cstdint>
#include <initializer_list>

#include "platform/base/CuError.h"
#include "platform/base/Values.h"

// True when the input holds exactly these element types, in this order.
bool hasShape(const zv_structured_data_t *input, std::initializer_list<zv_data_type_t> types);
// The text of element `index` when it is there, a text, and not empty; else null.
const char *nonEmptyText(const zv_structured_data_t *input, uint32_t index);
// "3174-301 Input to the "<action>" action is not valid." (owned by the caller).
cu_error_t *actionInputError(const char *actionName);

// What a NewActiveVersion text asks for, checked in this order.
enum class version_check_t {
  VERSION_OK,         // a version above the active one the installed code reaches
  VERSION_TOO_LONG,   // more than 15 characters
  VERSION_NOT_TEXT,   // not four numbers of 0 to 255
  VERSION_OUT_OF_BOUNDS,  // below the active version or above the installed one
  VERSION_CURRENT,    // the active version itself: nothing to do
};
inline constexpr size_t MAX_VERSION_TEXT = 15;
// Checks `text` (not empty) against the active and installed versions; `code` takes the
// version it names.
version_check_t checkNewActiveVersion(const char *text, uint32_t active, uint32_t installed, uint32_t &code);
