/*
 * Checks in a table of cases when a recorded download counts as the current file, and which path
 * and version come back. The check result is shared by the cases, while each case builds its own
 * settings.
 */
#include "app/current_file.h"
#include "testsupport/rooted_path.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(RecordedCurrentFile, OnlyTheCheckedVersionRecordedAsDownloadedCounts) {
  CheckResult result;
  result.Version = "2.2.1.1";
  result.Files["software"] = FileInfo{"u", "grandMA3_stick_v2.2.1.1.zip", "t"};

  struct Case {
    const char* name;
    const char* key;
    const char* recorded;  // nullptr: nothing recorded for the key
    bool found;
  } cases[] = {
      {"recorded exactly", "software", "2.2.1.1", true},
      {"nothing recorded", "software", nullptr, false},
      {"an older version recorded", "software", "2.1.1.2", false},
      {"a longer version recorded", "software", "2.2.1.10", false},
      {"no file in the check", "onpc_mac", "2.2.1.1", false},
  };
  for (const Case& c : cases) {
    ConfigData settings;
    // The trailing slash must not be doubled in the joined path.
    settings.DownloadDir = "/srv/ma3/";
    // With nullptr the key stays absent from the map, which is different from an empty version.
    if (c.recorded) settings.Downloaded[c.key] = c.recorded;
    std::optional<CurrentFile> file = recordedCurrentFile(result, settings, c.key);
    ASSERT_EQ(file.has_value(), c.found) << c.name;
    if (!file) continue;
    EXPECT_EQ(file->Path, testkit::native("/srv/ma3/grandMA3_stick_v2.2.1.1.zip")) << c.name;
    EXPECT_EQ(file->Version, "2.2.1.1") << c.name;
  }
}

}  // namespace
}  // namespace pultwacht
