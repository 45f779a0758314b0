#include "install/shortcuts.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include "install/processes.h"
#include "util/atomic_write.h"
#include "util/files.h"
#include "util/text.h"

namespace pultwacht {
namespace {

// gio talks to the desktop's metadata service; when that hangs, the install must not.
constexpr std::chrono::milliseconds kTrustLimit{3000};
// Far larger than any autostart entry; an entry larger than this is not ours to read.
constexpr size_t kEntryReadLimit = size_t{64} << 10;

// The reason without the writer's own sentence: "<path>: <system text>".
std::string reasonOf(const Error& e, const std::string& path) {
  if (e.Code != 0) return path + ": " + systemErrorText(e.Code);
  return e.Message;
}

// Writes the entry; the error is the bare reason.
Status writeEntry(const std::string& entryPath, const std::string& program, EntryKind kind) {
  Expected<std::string> text = desktopEntryText(kind, program);
  if (!text) return fail(std::move(text.error()));
  if (Status made = makeDirs(folderOf(entryPath), Access::Readable); !made) return made;
  const Access mode = kind == EntryKind::Autostart ? Access::Readable : Access::Runnable;
  if (Status written = writeFileAtomic(entryPath, *text, mode, AtLink::Replace); !written)
    return fail(Error{written.error().Kind, reasonOf(written.error(), entryPath), written.error().Code});
  return {};
}

// Removes an entry; one that is not there (or whose folder is not a folder) is success.
Status removeEntry(const std::string& entryPath) {
  Status removed = removeFile(entryPath);
  if (removed || removed.error().Kind == ErrorKind::NotFound || removed.error().Code == ENOTDIR) return {};
  return removed;
}

// Calls `visit(key, value)` for each key of the [Desktop Entry] group of `text`, in order,
// until it answers true; whether one did.
template <typename Visit>
bool visitMainKeys(std::string_view text, Visit visit) {
  bool inMain = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = trimSpace(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (inMain && eq != std::string_view::npos &&
        visit(trimSpace(line.substr(0, eq)), trimSpace(line.substr(eq + 1))))
      return true;
  }
  return false;
}

// Whether the [Desktop Entry] group of `text` switches the entry off.
bool switchedOff(std::string_view text) {
  return visitMainKeys(text, [](std::string_view key, std::string_view value) {
    return (key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false");
  });
}

// The value of the first Exec key in the [Desktop Entry] group of `text`, or nothing.
std::optional<std::string_view> mainExec(std::string_view text) {
  std::optional<std::string_view> exec;
  visitMainKeys(text, [&exec](std::string_view key, std::string_view value) {
    if (key != "Exec") return false;
    exec = value;
    return true;
  });
  return exec;
}

}  // namespace

bool entryIsOurs(const std::string& entryPath, const std::string& program) {
  // We always write a file of our own; a link there was put by someone else.
  Expected<std::string> text = readFile(entryPath, Links::Refuse, kEntryReadLimit);
  if (!text) return false;
  Expected<std::string> ours = execLine({program});
  if (!ours) return false;
  const std::optional<std::string_view> exec = mainExec(*text);
  return exec && (*exec == *ours || exec->starts_with(*ours + " "));
}

Status removeOurEntry(const std::string& entryPath, const std::string& program) {
  if (!entryIsOurs(entryPath, program)) return {};
  return removeEntry(entryPath);
}

Status removeOurAutostart(const InstallPlace& place) {
  return removeOurEntry(place.AutostartEntry, place.Program);
}

TrustMarker gioTrustMarker(std::string searchPath) {
  return [searchPath = std::move(searchPath)](const std::string& entryPath) {
    const std::string gio = findProgram("gio", searchPath);
    if (gio.empty()) return;
    (void)runBounded({gio, "set", "-t", "string", entryPath, "metadata::trusted", "true"}, kTrustLimit);
  };
}

Status createShortcut(const std::string& entryPath, const std::string& program, EntryKind kind,
                      const TrustMarker& trust) {
  if (Status written = writeEntry(entryPath, program, kind); !written)
    return fail(written.error().withPrefix("Verknüpfung konnte nicht angelegt werden: "));
  if (kind == EntryKind::Desktop && trust) trust(entryPath);
  return {};
}

bool desktopEnabled(const InstallPlace& place) {
  return pathExists(place.DesktopEntry);
}

Status setDesktop(const InstallPlace& place, OnOff want, const TrustMarker& trust) {
  if (want == OnOff::On) return createShortcut(place.DesktopEntry, place.Program, EntryKind::Desktop, trust);
  if (Status removed = removeEntry(place.DesktopEntry); !removed)
    return fail(
        Error{removed.error().Kind,
              "Verknüpfung kann nicht gelöscht werden: " + reasonOf(removed.error(), place.DesktopEntry),
              removed.error().Code});
  return {};
}

bool autostartEnabled(const InstallPlace& place) {
  if (!pathExists(place.AutostartEntry)) return false;
  // Users keep their dotfiles as links; the entry is read through one.
  Expected<std::string> text = readFile(place.AutostartEntry, Links::Follow, kEntryReadLimit);
  // An entry we cannot read still starts whatever it starts as far as we know.
  if (!text) return true;
  return !switchedOff(*text);
}

Status setAutostart(const InstallPlace& place, OnOff want) {
  if (want == OnOff::On) return writeEntry(place.AutostartEntry, place.Program, EntryKind::Autostart);
  return removeEntry(place.AutostartEntry);
}

}  // namespace pultwacht
