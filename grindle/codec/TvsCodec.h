#pragma once

#include <optional>
#include <string>
#include <vector>

#include "grindle/codec/TvsSource.h"

// The engine-file library's encoder entry: program text to engine file.
namespace ZelGrindle {

struct TvsEncodeRequest {
  std::string text;               // the program
  std::string fileName;           // names it in errors and anchors its includes
  std::vector<std::string> definitions;  // "-S" texts, applied in this order
  std::optional<std::string> signature;  // replaces the program's ".signature"
  TvsSource::FileReader reader;          // include files; from disk when not set
};

// The engine file of the program; throws TvsError with file, line and column.
std::vector<unsigned char> encodeTvs(const TvsEncodeRequest &request);

// The same for a source that has its definitions already.
std::vector<unsigned char> encodeTvs(TvsSource &source, const std::string &text, const std::string &fileName,
                                     const std::optional<std::string> &signature);

}  // namespace ZelGrindle
