#include "install/install_place.h"

#include "platform/gui_module_name.h"
#include "settings/config.h"
#include "util/files.h"

namespace pultwacht {
InstallPlace installPlace(const Folders& dirs) {
  InstallPlace p;
  p.WebViewData = folderOf(dirs.webviewDataDir());
  p.Dir = joinPath(p.WebViewData, "bin");
  p.Program = joinPath(p.Dir, "pultwacht");
  p.Module = joinPath(p.Dir, kGuiModuleName);
  p.VersionFile = joinPath(p.Dir, "version.txt");
  p.CommandLink = joinPath(dirs.Home, ".local/bin/pultwacht");
  p.MenuEntry = joinPath(dirs.Data, "applications/pultwacht.desktop");
  p.DesktopEntry = joinPath(dirs.Desktop, "pultwacht.desktop");
  p.AutostartEntry = joinPath(dirs.Config, "autostart/pultwacht.desktop");
  p.IconsDir = joinPath(dirs.Data, "icons/hicolor");
  p.SettingsFile = configPlace(dirs.Config, dirs.Home).Path;
  p.SettingsDir = folderOf(p.SettingsFile);
  return p;
}

std::string iconPath(const InstallPlace& place, int size) {
  const std::string n = std::to_string(size);
  return joinPath(joinPath(place.IconsDir, n + "x" + n), std::string("apps/") + kIconName + ".png");
}

}  // namespace pultwacht
