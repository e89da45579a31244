#pragma once
// A policy text "KEY=VALUE": the key is the text before the first "=" without blanks on
// either side; the value is the text after it, as it stands or without leading blanks.
// Keys and values compare exactly.
#include <cstdint>

#include "engine/foundation/IString.h"

struct ZelGroupPolicyText {
  enum ValueForm { valueAsItStands, valueStrippedLeading };

  IString key;
  IString value;

  // False for a text without "=".
  bool parse(const char *policy, ValueForm form);
  // The integer reading of the value, held to the range of a signed 32-bit number.
  std::int32_t valueAsInt() const;
};
