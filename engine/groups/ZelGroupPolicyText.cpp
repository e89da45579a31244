/*
 * Splits a policy text at its first "=" and reads numbers from the value.
 */
#include "engine/groups/ZelGroupPolicyText.h"

#include <cstring>
#include <limits>
#include <string>

// On failure key and value keep what they held. A later "=" stays in the value: "A=b=c" gives
// "b=c".
bool ZelGroupPolicyText::parse(const char *policy, ValueForm form) {
  const char *equals = policy != nullptr ? std::strchr(policy, '=') : nullptr;
  if (equals == nullptr) return false;
  key = std::string(policy, equals).c_str();
  key.stripLeading();
  key.stripTrailing();
  value = equals + 1;
  if (form == valueStrippedLeading) value.stripLeading();
  return true;
}

std::int32_t ZelGroupPolicyText::valueAsInt() const {
  const long number = value.asInt();
  // Where long has 64 bits, 3000000000 is held to 2147483647.
  if (number < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (number > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(number);
}
