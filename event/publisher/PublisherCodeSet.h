#pragma once
// Conversion of the framework's and the plug-ins' texts from the system's code set to UTF-8.
#include "platform/base/CodeSet.h"

// Converts the whole text with `converter` into a newly allocated UTF-8 text in *result
// (free it with free()): the converter's result code, or 17 (CU_ICONV_BAD_ARGUMENT) without
// a converter, *result then untouched.
int publisher_convSysToUtf8(cu_iconv_t *converter, const char *text, char **result);
