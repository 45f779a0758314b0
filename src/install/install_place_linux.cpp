/*
 * Works out where a per-user installation lives from the user's folders, and checks that the
 * result can be used. installPlace reports no error itself: a folder that is missing or relative
 * yields empty text, which passes on through the nested joins. placeKnown then turns such a gap
 * into one NotConfigured error, so it belongs before any step that writes or removes something.
 */
#include "install/install_place.h"

#include "platform/gui_module_name.h"
#include "settings/config.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// `name` below `folder`, or empty text when the folder is unknown: joined onto nothing it
// would be a relative path, somewhere in the current folder.
std::string below(const std::string& folder, std::string_view name) {
  return isAbsolutePath(folder) ? joinPath(folder, name) : std::string();
}

}  // namespace

InstallPlace installPlace(const Folders& dirs) {
  InstallPlace p;
  p.WebViewData = below(dirs.Data, "Pultwacht");
  // The program folder lies inside the web view data's folder, so WebViewData has to be set first.
  p.Dir = below(p.WebViewData, "bin");
  p.Program = below(p.Dir, "pultwacht");
  p.Module = below(p.Dir, kGuiModuleName);
  p.VersionFile = below(p.Dir, "version.txt");
  p.CommandLink = below(dirs.Home, ".local/bin/pultwacht");
  p.MenuEntry = below(dirs.Data, "applications/pultwacht.desktop");
  p.DesktopEntry = below(dirs.Desktop, "pultwacht.desktop");
  p.AutostartEntry = below(dirs.Config, "autostart/pultwacht.desktop");
  p.IconsDir = below(dirs.Data, "icons/hicolor");
  p.SettingsFile = configPlace(dirs.Config, dirs.Home).Path;
  p.SettingsDir = isAbsolutePath(p.SettingsFile) ? folderOf(p.SettingsFile) : std::string();
  return p;
}

Status placeKnown(const InstallPlace& place) {
  for (const std::string* path :
       {&place.Dir, &place.Program, &place.Module, &place.VersionFile, &place.CommandLink, &place.MenuEntry,
        &place.DesktopEntry, &place.AutostartEntry, &place.IconsDir, &place.WebViewData, &place.SettingsFile,
        &place.SettingsDir}) {
    // The root is absolute too, but a place there would mean the whole file system.
    if (!isAbsolutePath(*path) || cleanPath(*path) == "/")
      return fail(ErrorKind::NotConfigured, kNoHomeMessage);
  }
  return {};
}

}  // namespace pultwacht
