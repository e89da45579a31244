/*
 * Looks up an event's attributes by name and reads their values in the type the caller asks for.
 * The readers all go through find, and what they return as pointers still belongs to the event.
 */
#include "daemon/cluster/internal/EventAttrs.h"

#include <cstring>

const mc_attribute_t *EventAttrs::find(const char *name) const {
  const mc_attribute_t *found = nullptr;
  // The loop runs to the end, so the last of several attributes with the same name wins. A null
  // array counts as empty.
  for (uint32_t i = 0; attrs_ != nullptr && i < count_; ++i)
    if (attrs_[i].mc_at_name != nullptr && std::strcmp(attrs_[i].mc_at_name, name) == 0) found = &attrs_[i];
  return found;
}

std::optional<const char *> EventAttrs::text(const char *name) const {
  const mc_attribute_t *attr = find(name);
  if (attr == nullptr || attr->mc_at_value.text == nullptr) return std::nullopt;
  return attr->mc_at_value.text;
}

std::optional<uint32_t> EventAttrs::u32(const char *name) const {
  const mc_attribute_t *attr = find(name);
  if (attr == nullptr) return std::nullopt;
  // The attribute's data type is not checked; the caller must ask for the right one.
  return attr->mc_at_value.u32;
}

const zv_array_t *EventAttrs::array(const char *name) const {
  const mc_attribute_t *attr = find(name);
  return attr != nullptr ? attr->mc_at_value.array : nullptr;
}

std::optional<uint32_t> EventAttrs::firstU32(const char *name) const {
  const zv_array_t *values = array(name);
  // An absent array and an empty one give the same result, nullopt.
  if (values == nullptr || values->element_count == 0) return std::nullopt;
  return values->elements[0].u32;
}

std::optional<uint64_t> EventAttrs::firstU64(const char *name) const {
  const zv_array_t *values = array(name);
  if (values == nullptr || values->element_count == 0) return std::nullopt;
  return values->elements[0].u64;
}
