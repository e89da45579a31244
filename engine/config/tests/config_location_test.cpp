/*
 * Checks how a configuration location is split into the file names that a read opens. The table
 * holds locations in data set form and in directory form, with and without quotes; for each the
 * test compares the derived names or expects the constructor to throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/config/ZelConfigLocation.h"
#include "engine/config/ZelConfigReadError.h"

namespace {

struct Case {
  const char *location;
  const char *prefix;  // none: the location is refused
  const char *mapFile;
  const char *setFile;  // of the set "SET1"
  const char *recorded;
};

TEST(ConfigLocationTest, LocationsGivePrefixMapAndMemberFiles) {
  // Outer blanks are dropped. A quote or parenthesis opened in the prefix is closed after the
  // member, so 'CFG.SET( and SET1 give 'CFG.SET(SET1)'. The recorded location leaves out the
  // member.
  const Case cases[] = {
      {"  'CFG.SET(MAPX)'  ", "'CFG.SET(", "'CFG.SET(MAPX)'", "'CFG.SET(SET1)'", "'CFG.SET'"},
      {"CFG.SET(MAPX)", "CFG.SET(", "CFG.SET(MAPX)", "CFG.SET(SET1)", "CFG.SET"},
      {"/etc/engine/", "/etc/engine/", "/etc/engine/NOLDRMAP", "/etc/engine/SET1", "/etc/engine/"},
      {"'/etc/engine/'", "'/etc/engine/", "'/etc/engine/NOLDRMAP'", "'/etc/engine/SET1'", "'/etc/engine/'"},
      {"CFG.SET()", nullptr, nullptr, nullptr, nullptr},
      {"CFG.SET(", nullptr, nullptr, nullptr, nullptr},
      {"'CFG.SET", nullptr, nullptr, nullptr, nullptr},
      {"'", nullptr, nullptr, nullptr, nullptr},
      {"   ", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location);
    if (!c.prefix) {
      try {
        ZelConfigLocation location(c.location);
        ADD_FAILURE() << "accepted";
      } catch (const ZelConfigReadError &error) {
        EXPECT_EQ(error.getRetCodeReason(), ZelDataVector::rsnInvalidConfigLocation);
        // The details repeat the location unchanged, blanks included.
        EXPECT_EQ(error.getDetails(), c.location);
      }
      continue;
    }
    const ZelConfigLocation location(c.location);
    EXPECT_EQ(location.getPrefix(), c.prefix);
    EXPECT_EQ(location.getMapFileName(), c.mapFile);
    EXPECT_EQ(location.getMemberFileName("SET1"), c.setFile);
    EXPECT_EQ(location.getRecordedLocation(), c.recorded);
  }
}

}  // namespace
