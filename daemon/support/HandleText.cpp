/*
 * Formats a handle into a fixed buffer; its 57 characters and the terminator fit in 80.
 */
#include "daemon/support/HandleText.h"

#include <cstdio>

std::string handleText(const zv_resource_handle_t &h) {
  char text[80];
  std::snprintf(text, sizeof text, "0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x", h.header, h.class_id, h.id[0], h.id[1],
                h.id[2], h.id[3]);
  return text;
}
