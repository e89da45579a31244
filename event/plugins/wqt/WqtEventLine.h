#pragma once
// The event-log line of one event row: its family and type, then each other filled cell as
// name=value (the text when there is one, else the number), at most MAX_LINE bytes.
#include <cstddef>
#include <string>

#include "event/publisher/PubData.h"

namespace wqt_publisher {

inline constexpr size_t MAX_LINE = 4096;

// False for a row without an event family (nothing to log).
bool eventLine(const PubData::DVS_Table_Row *row, std::string *line);

}  // namespace wqt_publisher
