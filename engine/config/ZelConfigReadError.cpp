/*
 * Turns an error number into report details: number 2 on file "a" gives "a: ERROR 2: " and the
 * system's text.
 */
#include "engine/config/ZelConfigReadError.h"

#include <cstring>

ZelConfigReadError ZelConfigReadError::systemError(ZelDataVector::RetCodeReason reason, const std::string &fileName,
                                                   int errorNumber) {
  return {reason, fileName + ": ERROR " + std::to_string(errorNumber) + ": " + std::strerror(errorNumber)};
}
