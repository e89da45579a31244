/*
 * Keeps texts in a small open-addressed table keyed by the caller's pointer, with the characters
 * checked on each hit.
 */
#include "engine/facade/ZelKeptTexts.h"

#include <cstdint>
#include <cstring>

namespace {

// Whether the interned text is `text`, read no further than its end.
bool holds(const ZelImmStr &kept, const char *text) {
  const ZelImmStr::TextKey key = kept.getHandle()->key();
  const char *chars = key.text != nullptr ? key.text : "";
  return std::strncmp(chars, text, key.length) == 0 && text[key.length] == '\0';
}

}  // namespace

ZelImmStr::Handle *ZelKeptTexts::intern(const char *text, ZelImmStr &spare) {
  if (text == nullptr) return nullptr;
  const auto home =
      static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(text) * 0x9E3779B97F4A7C15ULL) >> 32);
  for (std::size_t probe = 0; probe < cv_uProbes; ++probe) {
    Slot &slot = iv_slots[(home + probe) & (cv_uSlots - 1)];
    // Slots are filled in probe order and emptied only all together, so an empty slot proves the
    // text is in none of the later ones. The mask wraps the probes: from 127 they go on to 0, 1
    // and 2.
    if (slot.text.isNull()) {
      slot.text.setText(text, iv_dictionary);
      slot.address = text;
      return slot.text.getHandle();
    }
    if (slot.address == text && holds(slot.text, text)) return slot.text.getHandle();
  }
  spare.setText(text, iv_dictionary);
  return spare.getHandle();
}

void ZelKeptTexts::release() {
  for (Slot &slot : iv_slots) {
    slot.text.setToNull();
    slot.address = nullptr;
  }
}
