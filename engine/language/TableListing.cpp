/*
 * Prints a table sub-vector as text: its descriptor values first, then one line per cell, row by
 * row. The layout must come from a check of the same bytes, since the cursor follows its offsets
 * unchecked.
 */
#include "engine/language/TableListing.h"

#include "engine/language/Hex.h"
#include "engine/language/TableCursor.h"

namespace ZelDataVector {
namespace {

// The column id, not the value, decides the form: a string column prints the text behind the
// index, others print the word through HEX.
void writeValue(std::ostream &out, Word columnId, Word value, const Dictionary &dictionary) {
  if (!isStringColumn(columnId)) {
    out << HEX(value) << '\n';
    return;
  }
  const char *text = dictionary.getText(value);
  out << (text ? text : "< NULL STRING >") << '\n';
}

}  // namespace

void writeTableListing(std::ostream &out, const unsigned char *sub, const TableLayout &layout,
                       const Dictionary &dictionary) {
  const DescriptorLayout &d = layout.descriptor;
  out << '\n';
  if (layout.fEvent) out << "CLUSTER EVENTS FOR: " << dictionary.getText(layout.uClusterId) << '\n';
  out << "TABLE ID: " << d.uTableId << '\n'
      << "SCOPE ID: " << d.uScopeId << '\n'
      << "NUM ROWS: " << d.uRowWord << '\n'
      << "NUM FX-C: " << d.uFixedCount << '\n'
      << "NUM BL-C: " << d.uBlockCount << '\n';
  // No swapping is asked for, so the words must already be in native order.
  TableCursor cursor(sub, layout, false);
  // Rows without cells have nothing to list, however large the row count printed above.
  if (d.uFixedCount == 0 && d.uBlockCount == 0) return;
  for (; cursor.isValidRow(); cursor.setToNextRow()) {
    const Word row = cursor.getRowNumber();
    for (Word c = 0; c < d.uFixedCount; ++c) {
      out << " DATA[ " << row << ":" << c << " ] = ";
      // The prefix appears only when the dictionary has a text for the qualifier's index.
      if (const char *qualifier = dictionary.getText(cursor.getFixedQualifier(c))) out << qualifier << ": ";
      writeValue(out, cursor.getFixedColumnId(c), cursor.getFixed(c), dictionary);
    }
    if (d.uBlockCount == 0) continue;
    const Word blocks = cursor.getBlockCount();
    out << " BLOCKS[ " << row << " ] = " << blocks << '\n';
    for (Word b = 0; b < blocks; ++b)
      for (Word c = 0; c < d.uBlockCount; ++c) {
        out << "   BLOCK DATA[ " << row << ":" << b << ":" << c << " ] = ";
        writeValue(out, cursor.getBlockColumnId(c), cursor.getBlock(b, c), dictionary);
      }
  }
}

}  // namespace ZelDataVector
