/*
 * Checks table sub-vectors and works out where their parts lie, without changing a byte.
 * readTableLayout takes the descriptor from readDescriptorLayout, then walks the rows, whose size
 * varies with their block counts. Structural errors throw a Fault, while a bad string index goes
 * to throwParameterError with the cell's place. The offsets returned are what a TableCursor later
 * steps by without checks of its own.
 */
#include "engine/language/TableLayout.h"

#include <string>
#include <vector>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

// The reason a cell is refused with, or none; a number cell and the null string never are,
// so that a vector without a dictionary may still carry tables of numbers.
const char *cellFault(Word value, bool isString, Word dictionaryCount) {
  return isString && value != 0 ? stringIndexFault(value, dictionaryCount, true) : nullptr;
}

std::string rowName(Word row) { return "FIXED[ " + std::to_string(row) + " ]"; }

std::string blockName(Word row, Word block) {
  return "BLOCK[ " + std::to_string(row) + " ][ " + std::to_string(block) + " ]";
}

}  // namespace

DescriptorLayout readDescriptorLayout(const unsigned char *at, std::size_t available, bool swapped) {
  if (available < cv_descriptorBaseLength) throw Fault("INVALID TABLE DESCRIPTOR");
  DescriptorLayout layout;
  Word length = loadWord(at, swapped);
  layout.uTableId = loadWord(at + 4, swapped);
  layout.uScopeId = loadWord(at + 8, swapped);
  layout.uRowWord = loadWord(at + 12, swapped);
  layout.uFixedCount = loadWord(at + 16, swapped);
  // The block count lies behind the fixed columns, so their room is checked before it is read.
  // Dividing the room avoids a product that could overflow a 32-bit size_t.
  if ((available - cv_descriptorBaseLength) / 8 < layout.uFixedCount) throw Fault("INVALID TABLE DESCRIPTOR");
  layout.uBlockCount = loadWord(at + layout.blockCountOffset(), swapped);
  std::size_t room = available - cv_descriptorBaseLength - std::size_t{layout.uFixedCount} * 8;
  if (room / 4 < layout.uBlockCount) throw Fault("INVALID TABLE DESCRIPTOR");
  // With 2 fixed and 3 block columns this is 24 + 16 + 12 = 52, and the length word must say
  // exactly 52.
  layout.size = cv_descriptorBaseLength + std::size_t{layout.uFixedCount} * 8 + std::size_t{layout.uBlockCount} * 4;
  if (length != layout.size) throw Fault("INVALID TABLE DESCRIPTOR");
  return layout;
}

TableLayout readTableLayout(const unsigned char *sub, Word length, Word type, bool swapped, Word dictionaryCount) {
  TableLayout table;
  table.fEvent = type == svEventTable;
  table.descriptorOffset = table.fEvent ? cv_eventTableDescriptorOffset : cv_tableDescriptorOffset;
  if (length < table.descriptorOffset) throw Fault("INVALID TABLE DESCRIPTOR");
  if (table.fEvent) {
    table.uClusterId = loadWord(sub + 8, swapped);
    // The cluster name does not go through cellFault, so index 0 is not waived for it here.
    if (const char *reason = stringIndexFault(table.uClusterId, dictionaryCount, false))
      throwParameterError("CLUSTER-ID", reason, -1);
  }
  const unsigned char *descriptor = sub + table.descriptorOffset;
  table.descriptor = readDescriptorLayout(descriptor, length - table.descriptorOffset, swapped);
  table.rowsOffset = table.descriptorOffset + table.descriptor.size;

  const DescriptorLayout &d = table.descriptor;
  std::vector<bool> fixedIsString(d.uFixedCount), blockIsString(d.uBlockCount);
  for (Word c = 0; c < d.uFixedCount; ++c) {
    fixedIsString[c] = isStringColumn(loadWord(descriptor + d.fixedColumnOffset(c), swapped));
    Word qualifier = loadWord(descriptor + d.fixedColumnOffset(c) + 4, swapped);
    // A qualifier is a string index whatever the type of its column; 0 stands for no qualifier.
    if (const char *reason = cellFault(qualifier, true, dictionaryCount))
      throwParameterError("FIXED COLUMN QUALIFIER", reason, c);
  }
  for (Word c = 0; c < d.uBlockCount; ++c)
    blockIsString[c] = isStringColumn(loadWord(descriptor + d.blockColumnOffset(c), swapped));
  if (d.uFixedCount == 0 && d.uBlockCount == 0) return table;  // rows without cells take no room

  const std::size_t fixedSize = std::size_t{d.uFixedCount} * 4;
  const std::size_t blockSize = std::size_t{d.uBlockCount} * 4;
  std::size_t at = table.rowsOffset;
  for (Word row = 0; row < d.uRowWord; ++row) {
    // Each step forward is checked first, so `at` never passes `length` and the subtraction cannot
    // wrap.
    if (length - at < fixedSize + (d.uBlockCount ? 4 : 0)) throw Fault("INVALID TABLE ROWS");
    for (Word c = 0; c < d.uFixedCount; ++c, at += 4)
      if (const char *reason = cellFault(loadWord(sub + at, swapped), fixedIsString[c], dictionaryCount))
        throwParameterError(rowName(row), reason, c);
    if (d.uBlockCount == 0) continue;
    Word blocks = loadWord(sub + at, swapped);
    at += 4;
    // With 40 bytes left and 3 block columns, 40 / 12 lets 3 blocks pass and refuses 4. The
    // `continue` above keeps the divisor from being 0.
    if ((length - at) / blockSize < blocks) throw Fault("INVALID TABLE ROWS");
    for (Word b = 0; b < blocks; ++b)
      for (Word c = 0; c < d.uBlockCount; ++c, at += 4)
        if (const char *reason = cellFault(loadWord(sub + at, swapped), blockIsString[c], dictionaryCount))
          throwParameterError(blockName(row, b), reason, c);
  }
  return table;
}

}  // namespace ZelDataVector
