#include "install/install_place.h"

#include "settings/config.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// `name` below `folder`, or empty text when the folder is unknown: joined onto nothing it
// would be a relative path, somewhere in the current folder.
std::string below(const std::string& folder, std::string_view name) {
  return isAbsolutePath(folder) ? joinPath(folder, name) : std::string();
}

// A drive's or a share's root: nothing of ours is ever the whole drive.
bool isRoot(const std::string& path) {
  return fileNameOf(cleanPath(path)).empty();
}

}  // namespace

InstallPlace installPlace(const Folders& dirs) {
  InstallPlace p;
  p.WebViewData = below(dirs.Data, "Pultwacht");
  p.Dir = below(below(dirs.Data, "Programs"), "Pultwacht");
  p.Program = below(p.Dir, "Pultwacht.exe");
  p.VersionFile = below(p.Dir, "version.txt");
  p.MenuEntry = below(dirs.StartMenu, "Pultwacht.lnk");
  p.DesktopEntry = below(dirs.Desktop, "Pultwacht.lnk");
  p.SettingsFile = configPlace(dirs.Config, dirs.Home).Path;
  p.SettingsDir = isAbsolutePath(p.SettingsFile) ? folderOf(p.SettingsFile) : std::string();
  p.RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  p.UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pultwacht";
  return p;
}

Status placeKnown(const InstallPlace& place) {
  for (const std::string* path :
       {&place.Dir, &place.Program, &place.VersionFile, &place.MenuEntry, &place.DesktopEntry,
        &place.WebViewData, &place.SettingsFile, &place.SettingsDir}) {
    if (!isAbsolutePath(*path) || isRoot(*path)) return fail(ErrorKind::NotConfigured, kNoHomeMessage);
  }
  if (place.RunKey.empty() || place.UninstallKey.empty())
    return fail(ErrorKind::NotConfigured, kNoHomeMessage);
  return {};
}

}  // namespace pultwacht
