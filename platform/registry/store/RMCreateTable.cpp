/*
 * Opens class and resource tables by checking the arguments and passing them to the tree's
 * openTable, and derives the table paths from a class name.
 */
#include "platform/registry/store/RMCreateTable.h"

#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/internal/StoredTable.h"

namespace dorv_rmf {

namespace {

// Checks the path along with the tree, so both entry points refuse a null tree or a null or empty
// path before the tree is dereferenced.
RMTree &tree_of(RMTree *tree, const char *path) {
  if (!tree || !path || !*path) throw dorv_registry::RegistryError("a registry table needs a tree and a path");
  return *tree;
}

// A null name is treated as an empty one, which leaves just the leading slash.
std::string class_folder(const char *className) {
  std::string folder = "/";
  for (const char *c = className ? className : ""; *c; ++c) folder += *c == '.' ? '/' : *c;
  return folder;
}

}  // namespace

RMTable *RMCreateClassTable(RMTree *tree, const char *path, const RMPersAttrDefs *defs, uint32_t count,
                            const char *keyColumn) {
  // The final true asks for creation when the table is absent; class tables offer the caller no
  // choice, unlike resource tables.
  return tree_of(tree, path).openTable(path, dorv_registry::TableKind::Class, defs, count, keyColumn, true);
}

RMTable *RMCreateResourceTable(RMTree *tree, const char *path, const RMPersAttrDefs *defs, uint32_t count,
                               const char *keyColumn, uint32_t /*shared*/, uint32_t create) {
  return tree_of(tree, path).openTable(path, dorv_registry::TableKind::Resource, defs, count, keyColumn, create != 0);
}

std::string RMClassTablePath(const char *className) { return class_folder(className) + "/Class"; }
std::string RMResourceTablePath(const char *className) { return class_folder(className) + "/Resources"; }

}  // namespace dorv_rmf
