#include <windows.h>
// The shell's link object and its interfaces build on windows.h.
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "install/registry_win.h"
#include "install/shortcuts.h"
#include "platform/folders.h"
#include "util/atomic_write.h"
#include "util/files.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

constexpr const char* kValueName = "Pultwacht";
// How many unique names a link is saved under before giving up (each taken name means
// something else is there, which is rare enough).
constexpr int kLinkNameAttempts = 8;

Status comFailure(const std::string& what, HRESULT hr) {
  return fail(ErrorKind::FileSystem, what + ": " + hresultText(hr));
}

// A new shell link object; its IPersistFile is asked for by the callers.
Expected<ComPtr<IShellLinkW>> newLink(const std::string& forPath) {
  ComPtr<IShellLinkW> link;
  const HRESULT hr =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid());
  if (FAILED(hr)) return fail(comFailure(forPath, hr).error());
  return link;
}

Expected<ComPtr<IPersistFile>> fileOf(IShellLinkW* link, const std::string& forPath) {
  ComPtr<IPersistFile> file;
  const HRESULT hr = link->QueryInterface(IID_IPersistFile, file.putVoid());
  if (FAILED(hr)) return fail(comFailure(forPath, hr).error());
  return file;
}

// Writes the link; the error is the bare reason. The link is saved under a name of its own
// beside the place and renamed over it in one step: whatever stood at the name (a file, a
// link of someone else's) is replaced, never written through, and no half-written link is
// ever seen there.
Status writeLink(const std::string& path, const std::string& program) {
  if (Status made = makeDirs(folderOf(path), Access::Readable); !made) return made;
  // The shell's link object lives in an apartment; a thread already in the multithreaded
  // one stays there, and COM gives the object an apartment of its own.
  ComScope com;
  if (!com.ready()) return comFailure(path, com.result());
  Expected<ComPtr<IShellLinkW>> link = newLink(path);
  if (!link) return fail(link.error());
  const std::wstring target = widen(program);
  const std::wstring folder = widen(folderOf(program));
  for (HRESULT hr : {(*link)->SetPath(target.c_str()), (*link)->SetArguments(L""),
                     (*link)->SetWorkingDirectory(folder.c_str()),
                     (*link)->SetIconLocation(target.c_str(), 0), (*link)->SetDescription(L"Pultwacht")})
    if (FAILED(hr)) return comFailure(path, hr);
  Expected<ComPtr<IPersistFile>> file = fileOf(link->get(), path);
  if (!file) return fail(file.error());

  for (int attempt = 0; attempt < kLinkNameAttempts; ++attempt) {
    const std::string temp = uniqueTempName(path, attempt);
    if (pathExists(temp)) continue;
    if (const HRESULT hr = (*file)->Save(widen(temp).c_str(), TRUE); FAILED(hr)) {
      (void)removeName(temp);
      return comFailure(path, hr);
    }
    if (Status renamed = renameOver(temp, path); !renamed) {
      (void)removeName(temp);
      return fail(fileError("", path, renamed.error().Code));
    }
    return {};
  }
  return fail(fileError("", path, EEXIST));
}

// The target of the link file at `path`, or nothing when it is not a link file we can read.
std::optional<std::string> linkTarget(const std::string& path) {
  ComScope com;
  if (!com.ready()) return std::nullopt;
  Expected<ComPtr<IShellLinkW>> link = newLink(path);
  if (!link) return std::nullopt;
  Expected<ComPtr<IPersistFile>> file = fileOf(link->get(), path);
  if (!file || FAILED((*file)->Load(widen(path).c_str(), STGM_READ))) return std::nullopt;
  std::wstring target(32768, L'\0');
  // The path as stored, not resolved: where the link points, not what stands there now.
  if (FAILED((*link)->GetPath(target.data(), static_cast<int>(target.size()), nullptr, SLGP_RAWPATH)))
    return std::nullopt;
  target.resize(target.find(L'\0'));
  return narrow(target);
}

std::string autostartCommand(const std::string& program) {
  return "\"" + program + "\" --autostart";
}

// The program a command line starts: the quoted path at its front, or the first word.
std::string programOf(const std::string& command) {
  if (!command.empty() && command.front() == '"') {
    const size_t close = command.find('"', 1);
    return close == std::string::npos ? std::string() : command.substr(1, close - 1);
  }
  return command.substr(0, command.find(' '));
}

Status removeLink(const std::string& path) {
  Status removed = removeFile(path);
  if (removed || removed.error().Kind == ErrorKind::NotFound) return {};
  return removed;
}

}  // namespace

bool entryIsOurs(const std::string& entryPath, const std::string& program) {
  // We always write a file of our own; a link or junction there was put by someone else.
  Expected<FileFacts> facts = examine(entryPath, Follow::No);
  if (!facts || facts->Type != FileType::Regular) return false;
  const std::optional<std::string> target = linkTarget(entryPath);
  return target && samePath(*target, program);
}

Status removeOurEntry(const std::string& entryPath, const std::string& program) {
  if (!entryIsOurs(entryPath, program)) return {};
  return removeLink(entryPath);
}

Status removeOurAutostart(const InstallPlace& place) {
  {
    std::optional<RegistryKey> key = RegistryKey::openForReading(place.RunKey);
    if (!key) return {};
    const std::optional<std::string> command = key->text(kValueName);
    if (!command || !samePath(programOf(*command), place.Program)) return {};
  }
  return setAutostart(place, OnOff::Off);
}

TrustMarker gioTrustMarker(std::string) {
  // Windows starts a link on the desktop without asking; there is nothing to mark.
  return {};
}

Status createShortcut(const std::string& entryPath, const std::string& program, EntryKind,
                      const TrustMarker&) {
  if (Status written = writeLink(entryPath, program); !written)
    return fail(written.error().withPrefix("Verknüpfung konnte nicht angelegt werden: "));
  return {};
}

bool desktopEnabled(const InstallPlace& place) {
  return pathExists(place.DesktopEntry);
}

Status setDesktop(const InstallPlace& place, OnOff want, const TrustMarker& trust) {
  if (want == OnOff::On) return createShortcut(place.DesktopEntry, place.Program, EntryKind::Desktop, trust);
  if (Status removed = removeLink(place.DesktopEntry); !removed)
    return fail(
        fileError("Verknüpfung kann nicht gelöscht werden: ", place.DesktopEntry, removed.error().Code));
  return {};
}

bool autostartEnabled(const InstallPlace& place) {
  std::optional<RegistryKey> key = RegistryKey::openForReading(place.RunKey);
  // Where it points is not compared: any string there starts something at logon.
  return key && key->text(kValueName).has_value();
}

Status setAutostart(const InstallPlace& place, OnOff want) {
  Expected<RegistryKey> key = RegistryKey::openForWriting(place.RunKey);
  if (!key) return fail(key.error());
  if (want == OnOff::On) return key->setText(kValueName, autostartCommand(place.Program));
  return key->removeValue(kValueName);
}

}  // namespace pultwacht
