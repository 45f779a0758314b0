/*
 * Checks isWindowsDeviceName from both sides: one list that must be recognised and one of near
 * misses that must not.
 */
#include "util/device_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pultwacht {
namespace {

TEST(DeviceNames, KnowsEveryDeviceInAnyCaseAndWithAnExtension) {
  const std::vector<std::string> devices = {
      "CON",       "con",           "Nul.txt",  "aux.tar.gz", "PRN",        "CON .txt", "NUL.",
      "nul ",      "COM1",          "com9.log", "LPT1",       "lpt5.txt",   "COM0",     "LPT0.x",
      "COM\u00b9", "lpt\u00b3.txt", "CONIN$",   "conout$",    "Clock$.txt", "CONIN$.",  "CONOUT$ .x",
  };
  for (const std::string& name : devices) EXPECT_TRUE(isWindowsDeviceName(name)) << name;
}

TEST(DeviceNames, LeavesNamesThatOnlyLookAlike) {
  // COM10 has two characters after the word, but not the two bytes of a superscript; U+2074 takes
  // three. "." and ".." leave an empty base.
  const std::vector<std::string> names = {
      "CONSOLE.txt", "co",     "COM10", "LPT", "xNUL", "AUX_", "com\u2074.txt", "nul-nicht.txt", "CONIN",
      "CONIN$$",     "$CONIN", "CLOCK", "",    ".",    "..",   "CON~1",
  };
  for (const std::string& name : names) EXPECT_FALSE(isWindowsDeviceName(name)) << name;
}

}  // namespace
}  // namespace pultwacht
