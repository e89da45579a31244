/*
 * Hands out resource ordinals and writes the cells of the columns, all in one shared instance. A
 * column appears with the first non-zero cell for its name and grows on demand.
 */
#include "engine/model/ZelVariableColumns.h"

#include <algorithm>
#include <functional>

ZelVariableColumns &ZelVariableColumns::instance() {
  static ZelVariableColumns columns;
  return columns;
}

std::uint32_t ZelVariableColumns::acquireOrdinal() {
  ZelVariableColumns &self = instance();
  if (self.freeOrdinals_.empty()) return self.nextOrdinal_++;
  // Moves the smallest free ordinal to the back, where it can be popped; reusing low ordinals
  // keeps the columns short.
  std::pop_heap(self.freeOrdinals_.begin(), self.freeOrdinals_.end(), std::greater<>());
  const std::uint32_t ordinal = self.freeOrdinals_.back();
  self.freeOrdinals_.pop_back();
  return ordinal;
}

void ZelVariableColumns::releaseOrdinal(std::uint32_t ordinal) {
  ZelVariableColumns &self = instance();
  self.freeOrdinals_.push_back(ordinal);
  std::push_heap(self.freeOrdinals_.begin(), self.freeOrdinals_.end(), std::greater<>());
}

void ZelVariableColumns::setCell(const ZelImmStr::Handle *name, std::uint32_t ordinal, std::uint64_t cell) {
  ZelVariableColumns &self = instance();
  Column *column = self.index_.locate(name);
  if (column == nullptr) {
    // A missing cell already reads as 0, so clearing creates nothing. A held variable with number
    // 0 still gets here non-zero, through cv_uHeld.
    if (cell == 0) return;
    column = self.columns_.emplace_back(std::make_unique<Column>()).get();
    self.index_.add(name, column);
  }
  if (ordinal >= column->size()) {
    if (cell == 0) return;
    // At least doubles: ordinal 4 on a column of 4 gives 8 cells, ordinal 20 gives 21.
    column->resize(std::max<std::size_t>(ordinal + 1, column->size() * 2));
  }
  (*column)[ordinal] = cell;
}
