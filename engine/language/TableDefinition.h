#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

class Dictionary;

// What a writer's table is set up from: a table descriptor with its qualifier texts and
// filters resolved.
struct TableDefinition {
  struct FixedColumn {
    Word uColumnId = 0;
    bool fQualified = false;
    std::string strQualifier;
  };

  Word uTableId = 0;
  Word uScopeId = 0;
  std::vector<FixedColumn> fixedColumns;
  std::vector<Word> blockColumns;
  std::vector<std::string> filters;  // regular expressions, from an operand with filters

  // The definition of a descriptor operand that the reader has checked (in the reader's order),
  // with its strings resolved through the procedure's dictionary.
  static TableDefinition fromDescriptor(const unsigned char *descriptor, const Dictionary &dictionary);
};

}  // namespace ZelDataVector
