/*
 * Checks the catalogue's order and lookup, then the expressions and file names derived from its
 * rows. Whole-name matching through patternRe and searching inside a name through versionRe are
 * tested apart, because the same name can fail one and pass the other.
 */
#include "release/catalog.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(Catalog, HasTheFivePackagesInDisplayOrder) {
  std::vector<std::string> keys;
  for (const Package& p : packages()) keys.push_back(p.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"software", "onpc_win", "full", "onpc_mac", "viz_key"}));
  // The ASSERT ends the test on a null pointer, before the next line dereferences it.
  ASSERT_NE(findPkg("full"), nullptr);
  EXPECT_EQ(findPkg("full")->Badge, "FULL");
  EXPECT_EQ(findPkg("nope"), nullptr);
}

TEST(PatternRe, SoftwareRowIsTheStickExpression) {
  // stickFileRe is written out by hand while patternRe builds its text from the row, so comparing
  // the two texts catches a change made to only one. They can be equal because QuoteMeta leaves
  // letters, digits and "_" alone and escapes the dot.
  EXPECT_EQ(patternRe(*findPkg("software"))->pattern(), stickFileRe().pattern());
}

TEST(PatternRe, MatchesWholeNamesOnly) {
  struct Case {
    const char* key;
    const char* name;
    const char* version;  // nullptr: no match
  } cases[] = {
      {"full", "grandMA3_v2.1.1.2_full_package.zip", "2.1.1.2"},
      {"full", "grandMA3_v2.1.1.2_full_package.zip.part", nullptr},
      {"full", "grandma3_v2.1.1.2_full_package.zip", nullptr},
      {"software", "grandMA3_stick_v2.0.0.zip", "2.0.0"},
      {"software", "grandMA3_stick_v2.0.zip", nullptr},
      {"software", "grandMA3_stick_v1.2.3.4.5.zip", nullptr},
      {"software", "grandMA3_stickXv2.0.0.zip", nullptr},  // "_" is literal, "." is escaped
      {"software", "grandMA3_stick_v2.0.0Xzip", nullptr},
      {"onpc_mac", "grandMA3_onPC_mac_v2.2.1.1.zip", "2.2.1.1"},
      {"viz_key", "grandMA3_viz_key_net_duct_v2.1.1.2.zip", "2.1.1.2"},
  };
  for (const Case& c : cases) {
    std::string version;
    bool matched = RE2::FullMatch(c.name, *patternRe(*findPkg(c.key)), &version);
    EXPECT_EQ(matched, c.version != nullptr) << c.name;
    if (c.version) {
      EXPECT_EQ(version, c.version) << c.name;
    }
  }
}

TEST(VersionRe, SkipsALetterVWithoutDigits) {
  std::string v;
  ASSERT_TRUE(RE2::PartialMatch("grandMA3_viz_key_net_duct_v2.1.1.2.zip", versionRe(), &v));
  EXPECT_EQ(v, "2.1.1.2");
  // Without an anchor the group takes the first four numbers and leaves ".5" behind; the stick
  // row's patternRe refuses this same name.
  ASSERT_TRUE(RE2::PartialMatch("grandMA3_stick_v1.2.3.4.5.zip", versionRe(), &v));
  EXPECT_EQ(v, "1.2.3.4");
}

TEST(FileNameFor, PutsTheVersionInPlace) {
  EXPECT_EQ(fileNameFor(*findPkg("full"), "2.2.1.1"), "grandMA3_v2.2.1.1_full_package.zip");
}

}  // namespace
}  // namespace pultwacht
