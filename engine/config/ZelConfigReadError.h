#pragma once

// The error that ends a configuration read: the reason of the report and its details.
#include <string>

#include "engine/language/RetCodeReason.h"

class ZelConfigReadError {
 public:
  ZelConfigReadError(ZelDataVector::RetCodeReason reason, std::string details)
      : iv_retCodeReason(reason), iv_strDetails(std::move(details)) {}
  // A failure of the system on a file: the file name, ": ERROR ", the error number, ": "
  // and the system's message for it.
  static ZelConfigReadError systemError(ZelDataVector::RetCodeReason reason, const std::string &fileName,
                                        int errorNumber);

  ZelDataVector::RetCodeReason getRetCodeReason() const { return iv_retCodeReason; }
  const std::string &getDetails() const { return iv_strDetails; }

 private:
  ZelDataVector::RetCodeReason iv_retCodeReason;
  std::string iv_strDetails;
};
