// Writes the event target's seeds, event vectors as the engine writes them in both byte
// orders, into the folder given as the only argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "event/publisher/testing/EventVectors.h"

using pub_testing::EventRow;

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Each row is a family, a type and its parameters. A parameter of type 4 takes its name from the
  // qualifier, such as "status/observed"; the others are known by their type, so 0x10011 carries
  // the relationship name "bind/DependsOn".
  const std::pair<const char *, std::vector<EventRow>> seeds[] = {
      {"config", {{1, 1, {{1, "", 0, "r/Fixed/VEK.Test/n1"}, {0x10001, "", 1, ""}}}}},
      {"relationship",
       {{1, 2, {{0x10011, "", 0, "bind/DependsOn"}, {0x10012, "", 0, "a/Fixed/C"}, {0x10014, "", 0, "b/Float/C"},
                {0x10001, "", 2, ""}}}}},
      {"status",
       {{2, 1, {{1, "", 0, "g/ResGroup/VEK.Group"}, {4, "resource/nature", 8, ""}, {4, "status/observed", 512, ""},
                {4, "old_pub/status/observed", 4, ""}, {4, "status/compound", 64, ""}}}}},
      {"domain", {{2, 3, {{4, "flag/quorum", 1, ""}, {4, "old_pub/flag/quorum", 0, ""}}}}},
  };
  // Four seeds in two byte orders make eight files, from config-native.dvs to domain-swapped.dvs.
  for (const auto &[name, rows] : seeds)
    for (bool swapped : {false, true}) {
      std::vector<unsigned char> vector = pub_testing::eventVector("Domain", rows, swapped);
      std::string path = std::string(argv[1]) + "/" + name + (swapped ? "-swapped" : "-native") + ".dvs";
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char *>(vector.data()), static_cast<std::streamsize>(vector.size()));
      // Opening the stream does not create the folder. A failed open leaves the stream failed
      // through the write, so this one test covers a missing folder too.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  return 0;
}
