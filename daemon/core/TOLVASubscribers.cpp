// The event consumers named by subscriptions, as the publisher list they make.
#include <cstring>
#include <string>

#include "daemon/core/TOLVA.h"

// Collects each subscription's first element when it is a text, blank-separated, for
// validatePublisherList.
bool TOLVA::validateSubscribers(const zv_array_t *subscriptions, char **out) {
  if (!subscriptions || subscriptions->element_count == 0) {
    *out = strdup("");
    return true;
  }
  std::string consumers;
  for (uint32_t i = 0; i < subscriptions->element_count; ++i) {
    const zv_structured_data_t *sd = subscriptions->elements[i].sd;
    const char *consumer = sd && sd->element_count > 0 && sd->elements[0].data_type == ZV_CHAR_PTR
                               ? sd->elements[0].value.text
                               : nullptr;
    // An entry without a consumer still adds its separator: three entries naming only the middle
    // one, B, give " B ".
    if (i > 0) consumers += ' ';
    if (consumer) consumers += consumer;
  }
  // A lone entry without a consumer leaves an empty string, which also gives npos here.
  if (consumers.find_first_not_of(' ') == std::string::npos) {
    *out = strdup(" ");
    return true;
  }
  return validatePublisherList(consumers.c_str(), out, true);
}
