#pragma once
// The printf conversions of message texts: which inserts a text declares, whether another
// text (a translation) uses only those, and formatting a text with read inserts. Error
// objects and first-failure log texts are formatted through it, so outside texts never
// reach printf's own parsing.
#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/CuError.h"

namespace dorv_base {

// One conversion of a message text.
struct MessageConversion {
  size_t begin = 0, end = 0;  // the conversion's bytes in the text
  size_t insert = 0;          // 0-based insert it prints
  cu_insert_type_t type = CU_INSERT_INT;
  std::string spec;           // printf form without the position, such as "%-5lld"
};

// The parsed conversions of a text, in text order; nullopt when the text has a conversion
// outside the supported set, mixes positional and plain conversions, or uses one position
// with two types.
std::optional<std::vector<MessageConversion>> parseMessage(std::string_view text);

// The insert types a text declares, by insert number; nullopt as for parseMessage and when
// positions leave a gap (the type of the missing insert would be unknown).
std::optional<std::vector<cu_insert_type_t>> declaredInserts(std::string_view text);

// True when every conversion of `text` prints an insert of `declared` with its type.
bool usesOnlyDeclared(const std::vector<MessageConversion> &conversions,
                      const std::vector<cu_insert_type_t> &declared);

// Reads exactly one value per declared insert from `args`; text inserts are copied.
std::vector<cu_error_insert_t> readInserts(const std::vector<cu_insert_type_t> &declared, va_list args);

// Frees the text copies of read inserts.
void releaseInserts(std::vector<cu_error_insert_t> &inserts);

// Formats a text whose conversions were parsed and checked against the inserts.
std::string formatMessage(std::string_view text, const std::vector<MessageConversion> &conversions,
                          const cu_error_insert_t *inserts, size_t count);

}  // namespace dorv_base
