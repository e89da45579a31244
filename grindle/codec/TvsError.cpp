/*
 * Writes a position as text, followed by the macro calls it came through, innermost first.
 */
#include "grindle/codec/TvsError.h"

namespace ZelGrindle {

std::string TvsPosition::describe() const {
  std::string text = (file ? *file : std::string("<input>")) + ":" + std::to_string(line) + ":" + std::to_string(column);
  unsigned shown = 0;
  for (const TvsPosition *call = expandedAt.get(); call; call = call->expandedAt.get(), ++shown) {
    // Three calls are shown in full; a fourth is replaced by the mark and ends the list.
    if (shown == cv_uShownCalls) {
      text += " (...)";
      break;
    }
    text += " (in macro called at " + (call->file ? *call->file : std::string("<input>")) + ":" +
            std::to_string(call->line) + ":" + std::to_string(call->column) + ")";
  }
  return text;
}

}  // namespace ZelGrindle
