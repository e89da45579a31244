/*
 * Looks up common error ids in a fixed table and answers where their message stands in the
 * catalogue, along with an English default text.
 */
#include <cerrno>

#include "platform/base/CuError.h"

namespace {

// The common errors of the resource-manager framework; set 1 of "dorv.rm.cat" holds their
// texts under the message numbers below (msg/dorv.rm.msg).
struct CommonError {
  int32_t id;
  int32_t msg_number;
  const char *text;
};

constexpr const char *kCatalogue = "dorv.rm.cat";

// In each row the low 16 bits of the id equal the message number: 0x1000e goes with 14 and the
// text's "2650-014".
const CommonError kCommonErrors[] = {
    {0x10005, 5, "2650-005 The attribute cannot be set.\n"},
    {0x10006, 6, "2650-006 The attribute id is out of range.\n"},
    {0x10008, 8, "2650-008 The resource handle does not name an existing resource.\n"},
    {0x1000e, 14, "2650-014 The action is not defined for this resource class.\n"},
    {0x10014, 20, "2650-020 The data type of the value does not match the data type of the attribute.\n"},
    {0x10015, 21, "2650-021 The attribute is not defined for the variety of the resource.\n"},
};

}  // namespace

// Null output pointers are skipped, and an unknown id leaves all outputs untouched. The texts
// handed out are static, so the caller must not free them.
extern "C" int rm_get_common_error(int32_t error_id, const char **catalog, int32_t *set,
                                   int32_t *msg_number, const char **default_text) {
  for (const CommonError &e : kCommonErrors) {
    if (e.id != error_id) continue;
    if (catalog) *catalog = kCatalogue;
    if (set) *set = 1;
    if (msg_number) *msg_number = e.msg_number;
    if (default_text) *default_text = e.text;
    return 0;
  }
  return EINVAL;
}
