#pragma once
// Attribute values of a WQT record looked up by exact name; when a name occurs twice the
// later value wins. Each lookup says whether the attribute was there.
#include <cstdint>
#include <optional>

#include "platform/wqt/WqtDefs.h"

class EventAttrs {
 public:
  EventAttrs(const mc_attribute_t *attrs, uint32_t count) : attrs_(attrs), count_(count) {}

  const mc_attribute_t *find(const char *name) const;
  std::optional<const char *> text(const char *name) const;
  std::optional<uint32_t> u32(const char *name) const;
  // The first element of an array value (none for an absent or empty array).
  std::optional<uint32_t> firstU32(const char *name) const;
  std::optional<uint64_t> firstU64(const char *name) const;
  const zv_array_t *array(const char *name) const;

 private:
  const mc_attribute_t *attrs_;
  uint32_t count_;
};
