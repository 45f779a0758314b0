// Test support: points the process's home, settings and data folders into the build tree's
// test home before any test runs (test_main.cpp), so nothing a test does can reach the
// user's real files, and clears the variables of ours that a caller's shell may carry.
// On Linux HOME and the XDG folders; on Windows USERPROFILE, APPDATA, LOCALAPPDATA and the
// temporary folder. Called once on the main thread before any other thread starts.
#pragma once

#include <string>

namespace pultwacht::testkit {

void pointHomeIntoTestTree(const std::string& home);

}  // namespace pultwacht::testkit
