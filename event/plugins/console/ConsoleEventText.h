#pragma once
// The event text of a row for the event console: the category's class and the common
// attributes, then the attributes of the category (resource status, relationship or domain
// status), texts quoted.
#include <string>

#include "event/publisher/PubData.h"

namespace console_publisher {

std::string consoleEventText(const PubData::DVS_Table_Row *row);

}  // namespace console_publisher
