/*
 * Redirects the process environment into the given home, for code that reads it later and for
 * child processes; setenv must not run beside another thread's getenv, so this comes before any
 * thread starts.
 */
#include <stdlib.h>

#include <filesystem>

#include "testsupport/test_home.h"
#include "testsupport/test_paths.h"

namespace pultwacht::testkit {

void setUpTestProcess(const std::string& home) {
  // Also creates `home` itself, as the parent of run.
  std::filesystem::create_directories(home + "/run");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
  unsetenv("PULTWACHT_TESTPAGE");
  unsetenv("PULTWACHT_VENDOR_URL");
  unsetenv("PULTWACHT_STAPELO_SETTINGS");
  unsetenv("PULTWACHT_TEST_STICKS");
  // The fake vendor site runs as a child with python3 (fake_vendor_posix.cpp).
  if (std::string(PULTWACHT_FAKE_VENDOR_PATH).size() > 0)
    setenv("PULTWACHT_FAKE_VENDOR", PULTWACHT_FAKE_VENDOR_PATH, 0);
}

}  // namespace pultwacht::testkit
