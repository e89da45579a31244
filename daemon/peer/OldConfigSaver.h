#pragma once
// Saves the configuration a node had before it took another node's, under the
// old-configuration path followed by "." and the decimal low and high words of the saved
// version. A file of that name that holds something else is never overwritten: the copy
// then goes to the first free name with a further ".N" suffix. Files are written 0640.
// A cluster name that would lead the path out of its folder saves nothing.
#include <cstdint>
#include <string>
#include <string_view>

struct OldConfigSave {
  bool saved = false;
  std::string file;   // the file written (or found holding the same bytes)
  std::string error;  // why nothing was saved
};

OldConfigSave saveOldConfig(const std::string &basePath, const std::string &clusterName, uint64_t cvn,
                            std::string_view data);

// A cluster name that can stand as one folder name.
bool isSafeClusterName(const std::string &name);
