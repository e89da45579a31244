// Lists of names held in one text ("node1 node2", "node1,node2"): a name is in the list
// only as a whole entry, so "node1" is not found inside "node10".
#pragma once

namespace zelbind {

// Entries are separated by white space, commas or semicolons.
bool name_list_contains(const char *list, const char *name);

}  // namespace zelbind
