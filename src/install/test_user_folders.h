// Test support for the install tests: a user's folders below a temporary home, and small
// looks at what stands on disk. Plain functions; safe from any thread.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace pultwacht::testkit {

// The folders a desktop session would have, all below `home`; the desktop and documents
// folders carry German names, as user-dirs.dirs gives them on a German desktop.
inline Folders foldersBelow(const std::string& home) {
  Folders f;
  f.Home = home;
  f.Config = home + "/.config";
  f.Data = home + "/.local/share";
  f.Desktop = home + "/Schreibtisch";
  f.Documents = home + "/Dokumente";
  f.Runtime = home + "/run";
  return f;
}

// Whether anything stands at the name, a dangling link included.
inline bool standsThere(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Every name in a folder, sorted, to see that no ".new", ".old" or temporary file is left.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pultwacht::testkit
