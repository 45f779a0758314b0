#include "stick/eject_volume_win.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "stick/step_threads_win.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// How far above the disk a removable device is looked for: a stick's disk hangs right below
// its USB device; a card reader's may have one node more between.
constexpr int kMaxParents = 4;
// A veto name longer than a path may be is cut there.
constexpr size_t kMaxVetoName = MAX_PATH;

Error busyError() {
  return {ErrorKind::Busy, kEjectBusyMessage};
}
Error goneError() {
  return {ErrorKind::NotFound, kEjectGoneMessage};
}
Error notAllowedError() {
  return {ErrorKind::Refused, kEjectNotAllowedMessage};
}
Error noAnswerError() {
  return {ErrorKind::Generic, ejectNoAnswerMessage("Windows")};
}

bool isGone(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
      return true;
    default:
      return false;
  }
}

// A failed volume call. Opening refused means this user may not; a lock refused (or a
// sharing violation anywhere) means a file on the stick is still open.
Error volumeError(DWORD code, bool locking) {
  if (isGone(code)) return goneError();
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return busyError();
  if (code == ERROR_ACCESS_DENIED) return locking ? busyError() : notAllowedError();
  return {errorKindForWindowsError(code), ejectFailedMessage(windowsErrorText(code)),
          errnoForWindowsError(code)};
}

Error configError(CONFIGRET result) {
  switch (result) {
    case CR_NO_SUCH_DEVNODE:
    case CR_INVALID_DEVNODE:
      return goneError();
    case CR_ACCESS_DENIED:
      return notAllowedError();
    default:
      return {ErrorKind::Generic, ejectFailedMessage(fmt::format("Fehler 0x{:02X} der Geräteverwaltung",
                                                                 static_cast<unsigned>(result)))};
  }
}

// The file name of a program's path in a veto name ("C:\Windows\notepad.exe" gives
// "notepad.exe"); empty when the name is no program (a device instance, a service). Cut at
// the first NUL and at a path's length; control characters dropped.
std::string programIn(const std::wstring& vetoName) {
  std::wstring_view name(vetoName);
  name = name.substr(0, std::min({name.find(L'\0'), name.size(), kMaxVetoName}));
  name =
      name.substr(name.find_last_of(L"\\/") == std::wstring_view::npos ? 0 : name.find_last_of(L"\\/") + 1);
  std::wstring clean;
  for (wchar_t c : name)
    if (c >= 0x20 && c != 0x7F) clean.push_back(c);
  if (clean.size() <= 4 ||
      ::CompareStringOrdinal(clean.data() + clean.size() - 4, 4, L".exe", 4, TRUE) != CSTR_EQUAL)
    return {};
  return narrow(clean);
}

// What a veto means for the user.
Error vetoError(const EjectReply& reply) {
  switch (reply.Veto) {
    case PNP_VetoOutstandingOpen:
    case PNP_VetoWindowsApp:
    case PNP_VetoPendingClose: {
      const std::string program = programIn(reply.VetoName);
      if (program.empty()) return busyError();
      return {ErrorKind::Busy,
              fmt::format("Der Stick wird noch benutzt: „{}“ hat eine Datei darauf geöffnet. Bitte "
                          "das Programm schließen und dann noch einmal auswerfen.",
                          program)};
    }
    case PNP_VetoWindowsService:
      return {ErrorKind::Busy,
              "Der Stick wird noch von einem Windows-Dienst benutzt. Bitte etwas warten und dann "
              "noch einmal auswerfen."};
    case PNP_VetoInsufficientRights:
      return notAllowedError();
    default:
      return {ErrorKind::Generic,
              ejectFailedMessage(fmt::format("Windows lehnt ab, Grund {}", static_cast<int>(reply.Veto)))};
  }
}

bool isRemovable(const DeviceNodeFacts& facts) {
  return (facts.Status & DN_REMOVABLE) != 0 || (facts.Capabilities & CM_DEVCAP_REMOVABLE) != 0;
}

class VolumeEjector final : public StickEjector {
 public:
  VolumeEjector(std::shared_ptr<EjectCalls> calls, EjectLimits limits)
      : calls_(std::move(calls)), limits_(limits) {}

  Status eject(const std::string& root) const override;

 private:
  struct Opened {
    DWORD Code = ERROR_SUCCESS;
    std::shared_ptr<EjectVolume> Volume;
  };
  struct Found {
    DWORD Code = ERROR_SUCCESS;
    DEVINST Node = 0;
  };

  Expected<DEVINST> findRemovableDevice(const std::shared_ptr<EjectVolume>& volume,
                                        const std::string& root) const;
  Expected<DEVINST> removableAbove(DEVINST disk, const std::string& root) const;
  Status takeOffline(const std::shared_ptr<EjectVolume>& volume, bool* locked) const;
  Status requestEject(DEVINST device) const;
  // One volume call within the step's limit: its error code, or nothing when it overran.
  std::optional<DWORD> onVolume(const std::shared_ptr<EjectVolume>& volume, std::chrono::milliseconds limit,
                                DWORD (EjectVolume::*call)()) const {
    return steps_.run<DWORD>(limit, [volume, call] { return ((*volume).*call)(); });
  }
  // Gives up a lock and closes the volume, both within the step's limit.
  void release(std::shared_ptr<EjectVolume> volume, bool locked) const {
    if (locked) (void)onVolume(volume, limits_.Step, &EjectVolume::unlock);
    (void)steps_.run<int>(limits_.Step, [volume = std::move(volume)]() mutable {
      volume.reset();
      return 0;
    });
  }

  const std::shared_ptr<EjectCalls> calls_;
  const EjectLimits limits_;
  // Last, so that it goes first: its destructor joins the steps' threads.
  mutable StepThreads steps_;
};

Status VolumeEjector::eject(const std::string& root) const {
  const bool driveRoot = (root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/'))) &&
                         root[1] == ':' && std::isalpha(static_cast<unsigned char>(root[0]));
  if (!driveRoot) return fail(ErrorKind::InvalidInput, notEjectableMessage(root));
  const auto letter = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(root[0])));

  std::shared_ptr<EjectCalls> calls = calls_;
  std::optional<Opened> opened = steps_.run<Opened>(limits_.Step, [calls, letter] {
    std::unique_ptr<EjectVolume> volume;
    const DWORD code = calls->openVolume(letter, &volume);
    return Opened{code, std::shared_ptr<EjectVolume>(std::move(volume))};
  });
  if (!opened) return fail(noAnswerError());
  if (opened->Code != ERROR_SUCCESS || !opened->Volume) return fail(volumeError(opened->Code, false));
  std::shared_ptr<EjectVolume> volume = std::move(opened->Volume);

  Expected<DEVINST> device = findRemovableDevice(volume, root);
  if (!device) {
    release(std::move(volume), false);
    return fail(device.error());
  }
  bool locked = false;
  if (Status offline = takeOffline(volume, &locked); !offline) {
    release(std::move(volume), locked);
    return offline;
  }
  // Our own handle would veto the eject: closed first. The volume stays dismounted until
  // its next use, so a refused eject leaves a stick Windows mounts again when asked.
  release(std::move(volume), false);
  return requestEject(*device);
}

Expected<DEVINST> VolumeEjector::findRemovableDevice(const std::shared_ptr<EjectVolume>& volume,
                                                     const std::string& root) const {
  struct Numbered {
    DWORD Code = ERROR_SUCCESS;
    DiskNumber Disk;
  };
  std::optional<Numbered> numbered = steps_.run<Numbered>(limits_.Step, [volume] {
    Numbered n;
    n.Code = volume->diskNumber(&n.Disk);
    return n;
  });
  if (!numbered) return fail(noAnswerError());
  // A volume without a disk number (a network or virtual drive) is nothing to eject.
  if (numbered->Code == ERROR_INVALID_FUNCTION || numbered->Code == ERROR_NOT_SUPPORTED ||
      numbered->Code == ERROR_INVALID_PARAMETER || numbered->Disk.DeviceType != FILE_DEVICE_DISK)
    return fail(ErrorKind::InvalidInput, notEjectableMessage(root));
  if (numbered->Code != ERROR_SUCCESS) return fail(volumeError(numbered->Code, false));

  std::shared_ptr<EjectCalls> calls = calls_;
  const DiskNumber disk = numbered->Disk;
  std::optional<Found> found = steps_.run<Found>(limits_.Step, [calls, disk] {
    Found f;
    f.Code = calls->findDisk(disk, &f.Node);
    return f;
  });
  if (!found) return fail(noAnswerError());
  if (found->Code == ERROR_NOT_FOUND) return fail(ErrorKind::InvalidInput, notEjectableMessage(root));
  if (found->Code != ERROR_SUCCESS) return fail(volumeError(found->Code, false));
  return removableAbove(found->Node, root);
}

// The first removable node above the disk (the stick's USB device), else the disk itself
// when it is removable. Not further up: a removable hub above would take every device on it.
Expected<DEVINST> VolumeEjector::removableAbove(DEVINST disk, const std::string& root) const {
  struct Step {
    CONFIGRET Result = CR_SUCCESS;
    DEVINST Parent = 0;
    DeviceNodeFacts Facts;
  };
  std::shared_ptr<EjectCalls> calls = calls_;
  auto factsOf = [this, calls](DEVINST node) {
    return steps_.run<Step>(limits_.Step, [calls, node] {
      Step s;
      s.Result = calls->factsOf(node, &s.Facts);
      return s;
    });
  };
  DEVINST node = disk;
  for (int up = 0; up < kMaxParents; ++up) {
    std::optional<Step> parent = steps_.run<Step>(limits_.Step, [calls, node] {
      Step s;
      s.Result = calls->parentOf(node, &s.Parent);
      return s;
    });
    if (!parent) return fail(noAnswerError());
    if (parent->Result != CR_SUCCESS) break;  // the top of the tree
    std::optional<Step> facts = factsOf(parent->Parent);
    if (!facts) return fail(noAnswerError());
    if (facts->Result != CR_SUCCESS) return fail(configError(facts->Result));
    if (isRemovable(facts->Facts)) return parent->Parent;
    node = parent->Parent;
  }
  std::optional<Step> own = factsOf(disk);
  if (!own) return fail(noAnswerError());
  if (own->Result != CR_SUCCESS) return fail(configError(own->Result));
  if (isRemovable(own->Facts)) return disk;
  return fail(ErrorKind::InvalidInput, notEjectableMessage(root));
}

// Flushes, locks and dismounts; `locked` says whether the lock was taken.
Status VolumeEjector::takeOffline(const std::shared_ptr<EjectVolume>& volume, bool* locked) const {
  const struct {
    DWORD (EjectVolume::*Call)();
    std::chrono::milliseconds Limit;
    bool Locking;
  } steps[] = {
      {&EjectVolume::flush, limits_.Flush, false},
      {&EjectVolume::lock, limits_.Step, true},
      {&EjectVolume::dismount, limits_.Step, true},
  };
  for (const auto& step : steps) {
    std::optional<DWORD> code = onVolume(volume, step.Limit, step.Call);
    if (!code) return fail(noAnswerError());
    if (*code != ERROR_SUCCESS) return fail(volumeError(*code, step.Locking));
    if (step.Call == &EjectVolume::lock) *locked = true;
  }
  return {};
}

Status VolumeEjector::requestEject(DEVINST device) const {
  std::shared_ptr<EjectCalls> calls = calls_;
  for (int attempt = 1;; ++attempt) {
    std::optional<EjectReply> reply =
        steps_.run<EjectReply>(limits_.Step, [calls, device] { return calls->requestEject(device); });
    if (!reply) return fail(noAnswerError());
    const bool vetoed = reply->Result == CR_REMOVE_VETOED || reply->Veto != PNP_VetoTypeUnknown;
    if (reply->Result == CR_SUCCESS && !vetoed) return {};
    if (!vetoed) return fail(configError(reply->Result));
    // Rights do not come by waiting; anything else that holds the stick may let go.
    if (reply->Veto == PNP_VetoInsufficientRights || attempt >= limits_.EjectTries)
      return fail(vetoError(*reply));
    std::this_thread::sleep_for(limits_.BetweenTries);
  }
}

}  // namespace

std::unique_ptr<StickEjector> newVolumeStickEjector(std::shared_ptr<EjectCalls> calls, EjectLimits limits) {
  return std::make_unique<VolumeEjector>(std::move(calls), limits);
}

}  // namespace pultwacht
