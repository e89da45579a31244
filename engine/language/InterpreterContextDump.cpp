/*
 * Appends instruction operands as text to iv_strInstructionDump, the one line that these methods
 * share. Whether a comma is needed is decided from the line's last character alone, so texts that
 * open a group end in a blank and those that close one do not. Groups nest on that rule without
 * any depth counter. Nothing here clears the line; the dump loop starts it afresh for each
 * instruction. String operands are looked up in the dictionary of the current procedure, which
 * must be set first.
 */
#include <cstdio>
#include <string>

#include "engine/language/InterpreterContext.h"

// The text of operands on the dump line.
namespace ZelPCode {
namespace {

std::string hex(Word value) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

std::string padded(Word value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", width, value);
  return text;
}

}  // namespace

void Interpreter::Context::separate() {
  // An empty line gets no comma either, so the first operand may also be written without an
  // instruction name before it.
  if (!iv_strInstructionDump.empty() && iv_strInstructionDump.back() != ' ') iv_strInstructionDump += ", ";
}

void Interpreter::Context::dumpInstructionParam(const char *plainText) {
  separate();
  iv_strInstructionDump += plainText ? plainText : "NULL";
}

// A null text gives NULL without quotes and an empty one gives "", so the two can be told apart.
void Interpreter::Context::dumpQuotedText(const char *text) {
  separate();
  if (!text) {
    iv_strInstructionDump += "NULL";
    return;
  }
  iv_strInstructionDump += '"';
  iv_strInstructionDump += text;
  iv_strInstructionDump += '"';
}

// getText returns null for a null string, and also when no procedure is set; both show as NULL.
void Interpreter::Context::dumpInstructionParam(String string) { dumpQuotedText(getText(string)); }

// The operand's static type picks the format: a Word of 255 is written as FF, without a prefix,
// whereas the std::int32_t overload writes 255. Changing a field's type changes the dump.
void Interpreter::Context::dumpInstructionParam(Word value) {
  separate();
  iv_strInstructionDump += hex(value);
}

void Interpreter::Context::dumpInstructionParam(std::int32_t value) {
  separate();
  iv_strInstructionDump += std::to_string(value);
}

// Unpacks the date as year in the upper half, then month and day in one byte each: 0x07E80305
// gives 2024-03-05. In the time word the top two bytes are hour and minute, so 0x0E1E in the upper
// half gives 14:30, and the lower half counts the milliseconds of the minute. Date and time appear
// as two operands.
void Interpreter::Context::dumpTimeout(Word date, Word time) {
  separate();
  iv_strInstructionDump +=
      std::to_string(date >> 16) + "-" + padded((date >> 8) & 0xFF, 2) + "-" + padded(date & 0xFF, 2);
  const Word milliseconds = time & 0xFFFF;
  separate();
  iv_strInstructionDump += padded(time >> 24, 2) + ":" + padded((time >> 16) & 0xFF, 2) + ":" +
                           padded(milliseconds / 1000, 2) + "." + padded(milliseconds % 1000, 4);
}

void Interpreter::Context::openArray(const char *label, Word count) {
  separate();
  iv_strInstructionDump += label;
  iv_strInstructionDump += std::to_string(count);
  // The trailing blank of " ]={ " keeps a comma away from the first element. An empty array is
  // finished here, as in "uInt[ 0 ]".
  iv_strInstructionDump += count == 0 ? " ]" : " ]={ ";
}

// Needs the same count as openArray, since an empty array has no brace to close.
void Interpreter::Context::closeArray(Word count) {
  if (count != 0) iv_strInstructionDump += " }";
}

void Interpreter::Context::openElement() {
  separate();
  iv_strInstructionDump += "( ";
}

void Interpreter::Context::closeElement() { iv_strInstructionDump += " )"; }

// Defined here and only declared in the header, so it can be used in this source file alone. One
// Var with a null text comes out as: var[ 1 ]={ ( "A", 1F, NULL ) }. The count is decimal even
// where the elements are hexadecimal.
template <class Element, class Render>
void Interpreter::Context::dumpArray(const char *label, ZelDataVector::ArrayOf<Element> array, Render render) {
  const Word count = array.getCount();
  openArray(label, count);
  for (Word i = 0; i < count; ++i) render(array[i]);
  closeArray(count);
}

void Interpreter::Context::dumpInstructionParam(ArrayOfStrings strings) {
  dumpArray("string[ ", strings, [this](String string) { dumpInstructionParam(string); });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfUInts values) {
  dumpArray("uInt[ ", values, [this](Word value) { dumpInstructionParam(value); });
}

// ArrayOfDates and ArrayOfUInts are the same type, so an overload could not tell them apart; the
// separate name selects the date label. The dates stay hexadecimal words.
void Interpreter::Context::dumpDates(ArrayOfDates dates) {
  dumpArray("date[ ", dates, [this](Word date) { dumpInstructionParam(date); });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfRelSpecs specs, bool subRelFlag) {
  dumpArray("relSpec[ ", specs, [this, subRelFlag](const ZelDataVector::RelSpec &spec) {
    openElement();
    dumpInstructionParam(spec.strId);
    Word direction = static_cast<Word>(spec.nDir);
    // Bit 1 is shown and then cleared so that it does not count as a direction: with the flag, 3
    // gives INCLUDING-SUB-RELS, BACKWARD and 2 gives INCLUDING-SUB-RELS, FORWARD. Without the flag
    // any nonzero value is BACKWARD.
    if (subRelFlag) {
      dumpInstructionParam((direction & 2) ? "INCLUDING-SUB-RELS" : "NO-SUB-RELS");
      direction &= ~Word{2};
    }
    dumpInstructionParam(direction != 0 ? "BACKWARD" : "FORWARD");
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfVars vars) {
  dumpArray("var[ ", vars, [this](const ZelDataVector::Var &var) {
    openElement();
    dumpInstructionParam(var.strId);
    dumpInstructionParam(var.uValue);
    dumpInstructionParam(var.strText);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfNumVars vars) {
  dumpArray("numVar[ ", vars, [this](const ZelDataVector::NumVar &var) {
    openElement();
    dumpInstructionParam(var.strId);
    dumpInstructionParam(var.uValue);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfTxtVars vars) {
  dumpArray("txtVar[ ", vars, [this](const ZelDataVector::TxtVar &var) {
    openElement();
    dumpInstructionParam(var.strId);
    dumpInstructionParam(var.strText);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfCopyVarSpecs specs) {
  dumpArray("copyVarSpec[ ", specs, [this](const ZelDataVector::CopyVarSpec &spec) {
    openElement();
    dumpInstructionParam(spec.strSrcVarId);
    dumpInstructionParam(spec.strDstVarId);
    closeElement();
  });
}

// The right-hand variable and the constant are both written, whatever the attribute word says.
void Interpreter::Context::dumpInstructionParam(ArrayOfOperators operators) {
  dumpArray("operator[ ", operators, [this](const ZelDataVector::Operator &op) {
    openElement();
    dumpInstructionParam(op.uAttr);
    dumpInstructionParam(op.strLsVarId);
    dumpInstructionParam(op.strRsVarId);
    dumpInstructionParam(op.uRsConst);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfVarHistoryMsgs messages) {
  dumpArray("varHistoryMsg[ ", messages, [this](const ZelDataVector::VarHistoryMsg &message) {
    openElement();
    dumpInstructionParam(message.uNumber);
    dumpInstructionParam(message.strHistoryMsg);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfEventDataDescrs descriptors) {
  dumpArray("eventDataDescr[ ", descriptors, [this](const ZelDataVector::EventDataDescr &descriptor) {
    openElement();
    dumpInstructionParam(descriptor.uTypeId);
    dumpInstructionParam(descriptor.strQualifier);
    closeElement();
  });
}

void Interpreter::Context::dumpInstructionParam(ArrayOfIntervals intervals) {
  dumpArray("interval[ ", intervals, [this](const ZelDataVector::Interval &interval) {
    // A slot carries its own opening label instead of the plain bracket, so it calls separate()
    // itself but can share closeElement. Its priority stands before the group: 1, UP( followed by
    // the five times.
    auto dumpSlot = [this](const char *label, const ZelDataVector::Slot &slot) {
      separate();
      iv_strInstructionDump += label;
      for (Word time : slot.uTime) dumpInstructionParam(time);
      closeElement();
    };
    openElement();
    dumpInstructionParam(interval.uDate);
    dumpInstructionParam(interval.avail.uPriority);
    dumpSlot("UP( ", interval.avail);
    dumpInstructionParam(interval.unavail.uPriority);
    dumpSlot("DN( ", interval.unavail);
    closeElement();
  });
}

// The columns are read through the descriptor's accessors, not as an ArrayOf, so the array
// brackets are written by hand in the same layout as dumpArray. Fixed columns are pairs of id and
// qualifier, block columns bare ids.
void Interpreter::Context::dumpInstructionParam(TableDescriptor descriptor, bool withFilters) {
  dumpInstructionParam(descriptor.getTableId());
  dumpInstructionParam(descriptor.getScopeId());
  const Word fixedCount = descriptor.getNumberOfFixedColumns();
  openArray("fixedCol[ ", fixedCount);
  for (Word column = 0; column < fixedCount; ++column) {
    openElement();
    dumpInstructionParam(descriptor.getFixedColumnId(column));
    dumpInstructionParam(descriptor.getFixedColumnQualifier(column));
    closeElement();
  }
  closeArray(fixedCount);
  const Word blockCount = descriptor.getNumberOfBlockColumns();
  openArray("blockCol[ ", blockCount);
  for (Word column = 0; column < blockCount; ++column) dumpInstructionParam(descriptor.getBlockColumnId(column));
  closeArray(blockCount);
  // The filter array exists only if the row word announces it; without the hasFilters() check,
  // whatever follows the block columns would be read as a count.
  if (withFilters && descriptor.hasFilters()) dumpInstructionParam(descriptor.getFilters());
}

}  // namespace ZelPCode
