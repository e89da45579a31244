#pragma once

#include <ostream>

#include "engine/language/Dictionary.h"
#include "engine/language/TableLayout.h"

namespace ZelDataVector {

// Writes the listing of a table sub-vector (in the reader's order) that the reader gives of
// every table it reads.
void writeTableListing(std::ostream &out, const unsigned char *sub, const TableLayout &layout,
                       const Dictionary &dictionary);

}  // namespace ZelDataVector
