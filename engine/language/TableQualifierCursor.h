#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/ZelImmStr.h"

namespace ZelDataVector {

// A qualifier of a writer's table: its text and the structure's interned string of that
// text, which holds a use while the table lives; the handle is none when the structure has
// no such string, so that nothing of the structure can be named by it.
class TableQualifier {
 public:
  TableQualifier(std::string text, ZelImmStr::Handle *structureHandle)
      : iv_strText(std::move(text)), iv_strQualifier(structureHandle) {}

  const char *getText() const { return iv_strText.c_str(); }
  ZelImmStr::Handle *getHandle() const { return iv_strQualifier.getHandle(); }

 private:
  std::string iv_strText;
  ZelImmStr iv_strQualifier;
};

// Steps through a table's qualifiers, each once, in the order their columns first appear in
// the table's descriptor. It starts on the first qualifier.
class TableQualifierCursor {
 public:
  explicit TableQualifierCursor(const std::vector<TableQualifier> &qualifiers) : iv_pQualifiers(&qualifiers) {}

  bool setToFirst() {
    iv_uPosition = 0;
    return isValid();
  }
  bool setToNext() {
    if (isValid()) ++iv_uPosition;
    return isValid();
  }
  bool isValid() const { return iv_uPosition < iv_pQualifiers->size(); }
  // Only while the cursor is valid.
  const TableQualifier &element() const { return (*iv_pQualifiers)[iv_uPosition]; }

 private:
  const std::vector<TableQualifier> *iv_pQualifiers;
  std::size_t iv_uPosition = 0;
};

}  // namespace ZelDataVector
