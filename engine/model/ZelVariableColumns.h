#pragma once
// The numbers of the resources' variables kept a second time by name: a column per
// variable name, indexed by the resource's ordinal, with whether the resource has a
// variable of the name (the number of an absent one reads as 0). A rule reads the same
// few names of many resources in turn; their columns stay in the cache, where every
// resource's own table of variables would cost a miss. The resource keeps each column in
// step with its variables. The engine runs on one thread; the columns are shared by its
// structures, ordinals being unique among all live resources.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelPointerIndex.h"

class ZelVariableColumns {
 public:
  // The smallest ordinal no live resource holds; released when the resource has no
  // variables left.
  static std::uint32_t acquireOrdinal();
  static void releaseOrdinal(std::uint32_t ordinal);

  // The number of the variable of the name on the resource of the ordinal, 0 when absent.
  static std::uint32_t number(const ZelImmStr::Handle *name, std::uint32_t ordinal) {
    return static_cast<std::uint32_t>(cell(name, ordinal));
  }
  // Whether the resource of the ordinal has a variable of the name.
  static bool holds(const ZelImmStr::Handle *name, std::uint32_t ordinal) { return cell(name, ordinal) != 0; }
  // The resource has the variable, with this number.
  static void setNumber(const ZelImmStr::Handle *name, std::uint32_t ordinal, std::uint32_t number) {
    setCell(name, ordinal, cv_uHeld | number);
  }
  // The resource has no variable of the name any more.
  static void clear(const ZelImmStr::Handle *name, std::uint32_t ordinal) { setCell(name, ordinal, 0); }

 private:
  // A cell: the number in the low word, cv_uHeld while the variable exists.
  using Column = std::vector<std::uint64_t>;
  static constexpr std::uint64_t cv_uHeld = std::uint64_t{1} << 32;
  static ZelVariableColumns &instance();
  static std::uint64_t cell(const ZelImmStr::Handle *name, std::uint32_t ordinal) {
    const Column *column = instance().index_.locate(name);
    return column != nullptr && ordinal < column->size() ? (*column)[ordinal] : 0;
  }
  static void setCell(const ZelImmStr::Handle *name, std::uint32_t ordinal, std::uint64_t cell);

  ZelPointerIndex<ZelImmStr::Handle, Column> index_;
  std::vector<std::unique_ptr<Column>> columns_;
  std::vector<std::uint32_t> freeOrdinals_;  // a heap: the smallest on top
  std::uint32_t nextOrdinal_ = 0;
};
