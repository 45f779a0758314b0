#include "install/install.h"

#include <string_view>

#include "install/program_entry.h"
#include "install/program_files.h"
#include "platform/folders.h"
#include "settings/config.h"
#include "util/atomic_write.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/text.h"

namespace pultwacht {
namespace {

// Far more than the 9 bytes we write; a larger file is not a version text.
constexpr size_t kVersionReadLimit = 4096;
// Icon sizes a desktop could ever ask for.
constexpr int kMaxIconSize = 4096;
// hicolor holds a folder per size and a few others; a folder with more entries than this is
// not walked further.
constexpr int kMaxIconFolders = 4096;
// Leftover temporary files in the program folder are few; a folder with more of them is
// not ours to clear.
constexpr size_t kMaxLeftovers = 256;

// Whether `path` is `folder` or lies below it, comparing the texts.
bool within(const std::string& path, const std::string& folder) {
  const std::string p = cleanPath(path);
  const std::string f = cleanPath(folder);
  if (p == f) return true;
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f == "/" || p[f.size()] == '/');
}

// Whether the download folder is `folder` or lies below it, judged by where both really
// are: either may be reached through links (~/.local/share a link elsewhere, ~/dl a link
// into our folder). What cannot be resolved is compared as written, which errs on keeping.
bool holdsDownloads(const std::string& folder, const std::string& downloads) {
  if (downloads.empty()) return false;
  if (within(downloads, folder)) return true;
  Expected<std::string> realFolder = realPath(folder);
  Expected<std::string> realDownloads = realPath(downloads);
  if (!realFolder || !realDownloads) return false;
  return within(*realDownloads, *realFolder);
}

// "<n>x<n>", the name of a size folder of an icon theme.
bool isSizeFolder(std::string_view name) {
  const size_t x = name.find('x');
  if (x == std::string_view::npos || x == 0 || x + 1 >= name.size()) return false;
  const std::string_view a = name.substr(0, x);
  const std::string_view b = name.substr(x + 1);
  for (char c : a)
    if (c < '0' || c > '9') return false;
  return a == b;
}

void writeIcons(const InstallPlace& place, const std::vector<IconFile>& icons) {
  // Where the icons are the program's own resources there is nothing to write.
  if (place.IconsDir.empty()) return;
  for (const IconFile& icon : icons) {
    if (icon.Size <= 0 || icon.Size > kMaxIconSize || icon.Png.empty()) continue;
    const std::string path = iconPath(place, icon.Size);
    if (!makeDirs(folderOf(path), Access::Readable)) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(icon.Png.data()), icon.Png.size());
    (void)writeFileAtomic(path, bytes, Access::Readable, AtLink::Replace);
  }
}

// Our icon in every size folder of the theme, whichever sizes an install put there.
void removeIcons(const InstallPlace& place) {
  if (place.IconsDir.empty()) return;
  // Of the first kMaxIconFolders entries, the size folders.
  int seen = 0;
  const auto wanted = [&seen](std::string_view name) {
    return seen++ < kMaxIconFolders && isSizeFolder(name);
  };
  Expected<std::vector<FolderEntry>> folders =
      listFolder(place.IconsDir, wanted, static_cast<size_t>(kMaxIconFolders));
  if (!folders) return;
  for (const FolderEntry& folder : *folders)
    (void)removeFile(
        joinPath(joinPath(place.IconsDir, folder.Name), std::string("apps/") + kIconName + ".png"));
}

// The download folder the settings name, or empty text. Read only to keep it out of harm's
// way; a damaged or missing file names none.
std::string downloadFolder(const InstallPlace& place) {
  Expected<std::string> text = readFile(place.SettingsFile, Links::Follow);
  if (!text) return std::string();
  ConfigData data = defaultConfigData(std::string());
  if (!mergeConfigText(*text, data)) return std::string();
  return data.DownloadDir;
}

}  // namespace

std::string installedVersion(const InstallPlace& place) {
  Expected<std::string> text = readFile(place.VersionFile, Links::Refuse, kVersionReadLimit);
  if (text) return std::string(trimSpace(*text));
  return pathExists(place.Program) ? "?" : std::string();
}

Status doInstall(const InstallPlace& place, const InstallSource& source, const InstallOptions& options,
                 const TrustMarker& trust) {
  if (source.Program.empty())
    return fail(ErrorKind::NotFound, "Die laufende Programmdatei kann nicht bestimmt werden.");
  const bool withModule = !place.Module.empty();
  if (withModule && source.Module.empty())
    return fail(ErrorKind::NotFound, "Das Fenstermodul neben der Programmdatei kann nicht bestimmt werden.");
  if (Status known = placeKnown(place); !known)
    return fail(known.error().withPrefix("Pultwacht kann nicht installiert werden: "));

  // The running copies hold the old files open and would keep their old code; they are
  // asked to end and waited for, so no fixed pause is needed.
  (void)endOtherCopies(place.Program);

  if (Status made = makeDirs(place.Dir, Access::Readable); !made)
    return fail(made.error().withPrefix("Installationsordner kann nicht angelegt werden: "));
  std::vector<FileCopy> files = {{source.Program, place.Program}};
  if (withModule) files.push_back({source.Module, place.Module});
  if (Status copied = copyFiles(files); !copied)
    return fail(copied.error().withPrefix("Programm kann nicht kopiert werden: "));
  // A copy that could not be ended keeps running from its ".old" file; removing the name
  // does not disturb it (on Windows the name of a running program cannot be removed, and
  // it stays for the next install or the uninstall).
  for (const FileCopy& f : files) (void)removeFile(f.Destination + ".old");

  // These three only add comfort; the program runs without them. Someone else's command
  // of the same name stays.
  (void)writeFileAtomic(place.VersionFile, kVersionText, Access::Readable, AtLink::Replace);
  if (!place.CommandLink.empty()) (void)placeCommandLink(place.CommandLink, place.Program);
  writeIcons(place, source.Icons);

  if (Status menu = createShortcut(place.MenuEntry, place.Program, EntryKind::Menu); !menu) return menu;
  if (Status desktop = setDesktop(place, onOff(options.Desktop), trust); !desktop) return desktop;
  if (Status autostart = setAutostart(place, onOff(options.Autostart)); !autostart)
    return fail(autostart.error().withPrefix("Autostart konnte nicht eingerichtet werden: "));
  registerProgram(place);
  return {};
}

DelayedRemoval programRemoval(const InstallPlace& place, const std::string& downloads) {
  DelayedRemoval r;
  // The names the install gives its files, with the ".new" and ".old" of a replacement and
  // the temporary names of an interrupted write.
  std::vector<std::string> stems;
  for (const std::string* file : {&place.Program, &place.Module, &place.VersionFile}) {
    if (file->empty()) continue;
    r.Files.push_back(*file);
    r.Files.push_back(*file + ".new");
    r.Files.push_back(*file + ".old");
    stems.push_back(fileNameOf(*file) + ".tmp-");
  }
  const auto temporary = [&](std::string_view name) {
    for (const std::string& stem : stems)
      if (name.starts_with(stem)) return true;
    return false;
  };
  if (Expected<std::vector<FolderEntry>> found = listFolder(place.Dir, temporary, kMaxLeftovers))
    for (const FolderEntry& e : *found) r.Files.push_back(joinPath(place.Dir, e.Name));
  // The web view's data folders are the engine's own trees; one that (oddly) holds the
  // download folder is left whole.
  for (const char* suffix : {"", "-Setup"}) {
    const std::string tree = joinPath(place.WebViewData, std::string(kWebViewFolder) + suffix);
    if (!holdsDownloads(tree, downloads)) r.Trees.push_back(tree);
  }
  // The folders go only when nothing else is left in them: not the user's downloads, not a
  // file of someone else's.
  r.Folders = {place.Dir, place.WebViewData};
  return r;
}

Status doUninstall(const InstallPlace& place, std::chrono::seconds removalDelay) {
  // Without a home there is no installation to speak of, and relative paths would reach
  // into whatever the current folder is.
  if (Status known = placeKnown(place); !known) return known;

  std::vector<std::string> failed;
  const auto note = [&](const Status& step) {
    if (!step && step.error().Kind != ErrorKind::NotFound) failed.push_back(step.error().Message);
  };
  // Only entries that start our program: someone else's of the same name stays.
  note(removeOurAutostart(place));
  note(removeOurEntry(place.DesktopEntry, place.Program));
  note(removeOurEntry(place.MenuEntry, place.Program));
  removeIcons(place);
  if (!place.CommandLink.empty()) (void)removeCommandLink(place.CommandLink, place.Program);
  unregisterProgram(place);

  // The user may have put the download folder anywhere, even inside a folder of ours; the
  // downloads are the user's and outlive the program.
  const std::string downloads = downloadFolder(place);
  if (holdsDownloads(place.SettingsDir, downloads)) {
    note(removeFile(place.SettingsFile));
    note(removeFile(place.SettingsFile + ".lock"));
  } else if (Status removed = removeTree(place.SettingsDir); !removed) {
    failed.push_back("Einstellungsordner kann nicht entfernt werden: " + removed.error().Message);
  }

  if (Status started = startDelayedRemoval(removalDelay, programRemoval(place, downloads)); !started)
    failed.push_back("Programmordner kann nicht entfernt werden: " + started.error().Message);
  if (failed.empty()) return {};
  std::string message = failed.front();
  for (size_t i = 1; i < failed.size(); ++i) message += "\n" + failed[i];
  return fail(ErrorKind::FileSystem, message);
}

}  // namespace pultwacht
