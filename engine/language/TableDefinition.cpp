/*
 * Turns a table descriptor in native byte order into a definition that owns its strings, copied
 * from the dictionary.
 */
#include "engine/language/TableDefinition.h"

#include <limits>

#include "engine/language/Dictionary.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

TableDefinition TableDefinition::fromDescriptor(const unsigned char *descriptor, const Dictionary &dictionary) {
  // The operand's end is not known here, so the room is given as unlimited; the length word must
  // still fit the counts.
  DescriptorLayout layout = readDescriptorLayout(descriptor, std::numeric_limits<std::size_t>::max(), false);
  TableDefinition spec;
  spec.uTableId = layout.uTableId;
  spec.uScopeId = layout.uScopeId;
  for (Word c = 0; c < layout.uFixedCount; ++c) {
    const unsigned char *column = descriptor + layout.fixedColumnOffset(c);
    FixedColumn fixed;
    fixed.uColumnId = loadWord(column);
    // An index without a text leaves the column unqualified, which is distinct from an empty
    // qualifier.
    if (const char *qualifier = dictionary.getText(loadWord(column + 4))) {
      fixed.fQualified = true;
      fixed.strQualifier = qualifier;
    }
    spec.fixedColumns.push_back(fixed);
  }
  for (Word c = 0; c < layout.uBlockCount; ++c) spec.blockColumns.push_back(loadWord(descriptor + layout.blockColumnOffset(c)));
  // The array follows the descriptor directly: a count, then that many dictionary indexes.
  if (layout.uRowWord & cv_uFilterArrayFollows) {
    const unsigned char *array = descriptor + layout.size;
    Word count = loadWord(array);
    for (Word i = 0; i < count; ++i)
      if (const char *filter = dictionary.getText(loadWord(array + 4 + std::size_t{i} * 4))) spec.filters.push_back(filter);
  }
  return spec;
}

}  // namespace ZelDataVector
