// The main function of every test program. Before any test runs it points HOME and the XDG
// folders into the build tree, so nothing a test does can reach the user's real files,
// and tells the tests where the fake vendor site's program is. Running a test binary by
// hand is therefore as safe as running it through ctest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const std::string home = PULTWACHT_TEST_HOME;
  std::filesystem::create_directories(home + "/run");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  unsetenv("PULTWACHT_TESTPAGE");
  unsetenv("PULTWACHT_VENDOR_URL");
  unsetenv("PULTWACHT_STAPELO_SETTINGS");
  unsetenv("PULTWACHT_TEST_STICKS");
  if (std::string(PULTWACHT_FAKE_VENDOR_PATH).size() > 0)
    setenv("PULTWACHT_FAKE_VENDOR", PULTWACHT_FAKE_VENDOR_PATH, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
