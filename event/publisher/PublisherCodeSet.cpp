/*
 * Guards cu_iconv_str_1 against a null converter and passes its result code through.
 */
#include "event/publisher/PublisherCodeSet.h"

int publisher_convSysToUtf8(cu_iconv_t *converter, const char *text, char **result) {
  if (converter == nullptr) return CU_ICONV_BAD_ARGUMENT;
  return cu_iconv_str_1(converter, 0, text, nullptr, result, nullptr);
}
