#pragma once
// Writes the cluster's active version into the control class's "ActiveVersion" attribute
// (class attribute 6 of registry class 1: the version text "V.R.M.F", or "1.1" for
// 0x01010100, and the local time of the change) as one observation update, when it
// differs from the version the registry holds (gAVNInRegistry). Failures are traced; the
// next call tries again. Nothing is written unless the update controller gave this caller
// the registry buffer.
#include <functional>
#include <string>

#include "platform/base/Values.h"

class UpdCtl;
namespace dorv_rmf2v {
class RMVerUpd;
}

inline constexpr int ACTIVE_VERSION_ATTRIBUTE = 6;

struct ActiveVersionWriter {
  UpdCtl &updCtl;
  dorv_rmf2v::RMVerUpd &registry;
  // Tells the class that its persistent attribute changed (one value).
  std::function<void(const rm_attribute_value_t &)> notify;
  std::function<void(const std::string &)> trace;

  void replicateAVN();
  // Queues the change in the open update and notifies; `timeStamp` may be null.
  void saveActiveVersion(const char *version, const char *timeStamp);
};

// The local time formatted with "%c" ("" when it cannot be formatted).
std::string activeVersionTimeStamp();
