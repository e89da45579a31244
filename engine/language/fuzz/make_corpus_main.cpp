// Writes the fuzzing seeds, each in both byte orders and both character sets, into the
// folder given as the only argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/language/fuzz/FuzzSeeds.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  for (const auto &[name, builder] : ZelDataVector::testing::fuzzSeeds())
    for (bool swapped : {false, true})
      for (bool ebcdic : {false, true}) {
        std::vector<unsigned char> vector = builder.build(swapped, ebcdic);
        std::string path = std::string(argv[1]) + "/" + name + (swapped ? "-swapped" : "-native") +
                           (ebcdic ? "-ebcdic" : "-ascii") + ".dvs";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(vector.data()), static_cast<std::streamsize>(vector.size()));
        if (!out) {
          std::fprintf(stderr, "cannot write %s\n", path.c_str());
          return 1;
        }
      }
  return 0;
}
