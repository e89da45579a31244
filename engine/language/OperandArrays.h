#pragma once

#include <cstdint>
#include <cstring>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/Dictionary.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"

// Structured operands of p-code instructions as the interpreters receive them: views of the
// arrays and table descriptors inside a preprocessed instruction record. A view holds the
// operand's address and reads its words in place; nothing is copied.
namespace ZelDataVector {

// Elements of the operand arrays, word by word as they lie in the record.
struct Var {
  String strId;
  Word uValue;
  String strText;
};
struct NumVar {
  String strId;
  Word uValue;
};
struct TxtVar {
  String strId;
  String strText;
};
struct CopyVarSpec {
  String strSrcVarId;
  String strDstVarId;
};
struct VarHistoryMsg {
  Word uNumber;
  String strHistoryMsg;
};
struct EventDataDescr {
  Word uTypeId;
  String strQualifier;
};
struct RelSpec {
  String strId;
  std::int32_t nDir;
};
struct Operator {
  Word uAttr;
  String strLsVarId;
  String strRsVarId;
  Word uRsConst;
};
struct Slot {
  Word uPriority;
  Word uTime[5];
};
struct Interval {
  Word uDate;
  Slot avail;
  Slot unavail;
};

// A count word followed by its elements.
template <class Element>
class ArrayOf {
 public:
  static constexpr std::size_t cv_elementSize = sizeof(Element);
  static_assert(cv_elementSize % 4 == 0);

  explicit ArrayOf(const unsigned char *array) : iv_pArray(array) {}

  Word getCount() const { return loadWord(iv_pArray); }
  bool isEmpty() const { return getCount() == 0; }
  Element operator[](Word index) const {
    Element element;
    std::memcpy(&element, iv_pArray + 4 + std::size_t{index} * cv_elementSize, cv_elementSize);
    return element;
  }
  const unsigned char *address() const { return iv_pArray; }
  // The address right after the array.
  const unsigned char *end() const { return iv_pArray + 4 + std::size_t{getCount()} * cv_elementSize; }

 private:
  const unsigned char *iv_pArray;
};

using ArrayOfStrings = ArrayOf<String>;
using ArrayOfUInts = ArrayOf<Word>;
using ArrayOfDates = ArrayOf<Word>;
using ArrayOfVars = ArrayOf<Var>;
using ArrayOfNumVars = ArrayOf<NumVar>;
using ArrayOfTxtVars = ArrayOf<TxtVar>;
using ArrayOfCopyVarSpecs = ArrayOf<CopyVarSpec>;
using ArrayOfVarHistoryMsgs = ArrayOf<VarHistoryMsg>;
using ArrayOfEventDataDescrs = ArrayOf<EventDataDescr>;
using ArrayOfRelSpecs = ArrayOf<RelSpec>;
using ArrayOfOperators = ArrayOf<Operator>;
using ArrayOfIntervals = ArrayOf<Interval>;

// A table descriptor operand that the reader has checked: fixed columns (id, qualifier),
// block columns, and, when bit 31 of the row word is set, a string array of filters.
class TableDescriptor {
 public:
  explicit TableDescriptor(const unsigned char *descriptor) : iv_pDescriptor(descriptor) {}

  Word getLength() const { return word(0); }
  Word getTableId() const { return word(4); }
  Word getScopeId() const { return word(8); }
  Word getRowWord() const { return word(12); }
  Word getNumberOfFixedColumns() const { return word(16); }
  Word getFixedColumnId(Word column) const { return word(fixedOffset(column)); }
  String getFixedColumnQualifier(Word column) const { return {word(fixedOffset(column) + 4)}; }
  Word getNumberOfBlockColumns() const { return word(blockCountOffset()); }
  Word getBlockColumnId(Word column) const { return word(blockCountOffset() + 4 + std::size_t{column} * 4); }
  bool hasFilters() const { return (getRowWord() & cv_uFilterArrayFollows) != 0; }
  // The filter array; only when hasFilters().
  ArrayOfStrings getFilters() const {
    return ArrayOfStrings(iv_pDescriptor + blockCountOffset() + 4 + std::size_t{getNumberOfBlockColumns()} * 4);
  }
  const unsigned char *address() const { return iv_pDescriptor; }

 private:
  Word word(std::size_t offset) const { return loadWord(iv_pDescriptor + offset); }
  static std::size_t fixedOffset(Word column) { return cv_descriptorFixedColumnsOffset + std::size_t{column} * 8; }
  std::size_t blockCountOffset() const { return fixedOffset(getNumberOfFixedColumns()); }

  const unsigned char *iv_pDescriptor;
};

}  // namespace ZelDataVector
