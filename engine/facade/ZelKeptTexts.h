#pragma once
// The fixed texts a caller of the facade writes again and again (variable names and the
// values that go with them), interned in one dictionary once and held there, so that writing
// them costs no dictionary lookup. A text is found by its address first and is then compared
// by its characters, so a buffer that later holds another text is still answered right. A
// slot once filled keeps its text: the handles are the dictionary's, and release() gives
// them back, which must come before the dictionary goes.
#include <array>
#include <cstddef>

#include "engine/foundation/ZelImmStr.h"

class ZelKeptTexts {
 public:
  explicit ZelKeptTexts(ZelImmStr::Dictionary &dictionary) : iv_dictionary(dictionary) {}
  ~ZelKeptTexts() { release(); }
  ZelKeptTexts(const ZelKeptTexts &) = delete;
  ZelKeptTexts &operator=(const ZelKeptTexts &) = delete;

  // The handle of the text interned (null for a null text), kept from its first use on until
  // release(). A text that finds no room among its slots is interned into `spare` instead,
  // which holds it for the caller.
  ZelImmStr::Handle *intern(const char *text, ZelImmStr &spare);
  // Gives every kept handle back to the dictionary.
  void release();

 private:
  struct Slot {
    const char *address = nullptr;
    ZelImmStr text;
  };
  // A power of two; a text's slots are its home slot and the few after it.
  static constexpr std::size_t cv_uSlots = 128;
  static constexpr std::size_t cv_uProbes = 4;

  ZelImmStr::Dictionary &iv_dictionary;
  std::array<Slot, cv_uSlots> iv_slots{};
};
