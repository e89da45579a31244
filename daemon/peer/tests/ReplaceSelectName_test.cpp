// The name of a replace-mode selection: `Name == "value"` with or without blanks around
// "==", and nothing for any other select string, a missing quote included; the values a
// managed resource's selection compares an attribute with.
#include "daemon/peer/ReplaceSelectName.h"

#include <gtest/gtest.h>

#include <string>

TEST(ReplaceSelectName, TakesTheQuotedNameAndNothingElse) {
  const struct {
    std::string select;
    std::optional<std::string> name;
  } kCases[] = {
      {"Name == \"rg1\"", "rg1"},
      {"Name==\"rg1\"", "rg1"},
      {"  Name\t==  \"web tier\"  ", "web tier"},
      {"Name == \"\"", ""},
      {"Name ==", std::nullopt},
      {"Name == \"", std::nullopt},
      {"Name == \"rg1", std::nullopt},
      {"Name == rg1", std::nullopt},
      {"Name == \"rg1\" && Priority == 5", std::nullopt},
      {"Name != \"rg1\"", std::nullopt},
      {"Names == \"rg1\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : kCases) EXPECT_EQ(replaceSelectName(c.select), c.name) << c.select;
  // The input's own end bounds the lookup: a view of the first bytes of a longer text.
  const std::string longer = "Name == \"rg1\"";
  EXPECT_EQ(replaceSelectName(std::string_view(longer).substr(0, 12)), std::nullopt);
}

TEST(ReplaceSelectValues, TakesEveryOrTheFirstComparedValue) {
  const struct {
    std::string select;
    bool every;
    std::vector<std::string> values;
  } kCases[] = {
      {"MemberOf==\"rg1\"", false, {"rg1"}},
      {"MemberOf=='rg1' || MemberOf=='rg2'", true, {"rg1", "rg2"}},
      {"MemberOf=='rg1' || MemberOf=='rg2'", false, {"rg1"}},
      {"MemberOf==\"rg1", true, {"rg1"}},
      {"MemberOf==", true, {""}},
      {"MemberOf == \"rg1\"", true, {}},
      {"Mandatory == 1", true, {}},
      {"", true, {}},
  };
  for (const auto &c : kCases) EXPECT_EQ(replaceSelectValues(c.select, "MemberOf", c.every), c.values) << c.select;
}
