// The Windows drive listing: drive_letters.cpp over the system's own volume calls
// (kernel32: GetLogicalDrives, GetDriveTypeW, GetVolumeInformationW, GetDiskFreeSpaceExW).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stick/drive_letters.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// Room for a label or a file system's name: MAX_PATH + 1, as the calls document.
constexpr DWORD kNameUnits = MAX_PATH + 1;

// A path for the system's calls: UTF-16, and an absolute drive path past the classic limit
// in the long form (the paths here are cleaned, with "\" only).
std::wstring systemPath(const std::string& path) {
  std::wstring wide = widen(path);
  const bool drive = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
  if (drive && wide.size() >= MAX_PATH - 12) return withLongPathPrefix(wide);
  return wide;
}

bool isDriveRoot(std::wstring_view path) {
  return path.size() == 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && path[2] == L'\\';
}

// The text of a buffer the system filled, up to its first NUL.
std::string fromBuffer(const wchar_t* buffer, DWORD units) {
  std::wstring_view text(buffer, units);
  return narrow(text.substr(0, std::min(text.find(L'\0'), text.size())));
}

class SystemVolumeCalls final : public VolumeCalls {
 public:
  uint32_t logicalDrives() const override {
    QuietErrors quiet;
    return static_cast<uint32_t>(::GetLogicalDrives());
  }

  unsigned driveType(const std::string& root) const override {
    QuietErrors quiet;
    return ::GetDriveTypeW(widen(root).c_str());
  }

  std::optional<VolumeInfo> volumeInfo(const std::string& path) const override {
    QuietErrors quiet;
    // The root of the volume that holds the path: a drive's root is asked as it is (as the
    // listing does); for a folder, the mount point of its volume, else its drive's root.
    std::wstring volume = widen(path);
    if (!isDriveRoot(volume)) {
      const std::wstring wide = systemPath(path);
      std::wstring found(wide.size() + 8, L'\0');
      if (::GetVolumePathNameW(wide.c_str(), found.data(), static_cast<DWORD>(found.size()))) {
        volume = found.substr(0, found.find(L'\0'));
      } else if (volume.size() > 3 && isDriveRoot(volume.substr(0, 3))) {
        volume.resize(3);
      } else {
        return std::nullopt;
      }
    }
    wchar_t label[kNameUnits] = {};
    wchar_t fileSystem[kNameUnits] = {};
    if (!::GetVolumeInformationW(volume.c_str(), label, kNameUnits, nullptr, nullptr, nullptr, fileSystem,
                                 kNameUnits))
      return std::nullopt;
    return VolumeInfo{fromBuffer(label, kNameUnits), fromBuffer(fileSystem, kNameUnits)};
  }

  std::optional<VolumeSpace> space(const std::string& path) const override {
    QuietErrors quiet;
    Expected<FolderSpace> room = spaceOf(path);
    if (!room) return std::nullopt;
    return VolumeSpace{room->Total, room->Available};
  }

  // From the system itself rather than the SystemRoot variable: the variable belongs to
  // whoever started us and may be missing or say anything.
  std::string systemDrive() const override {
    wchar_t folder[kNameUnits] = {};
    const UINT units = ::GetSystemWindowsDirectoryW(folder, kNameUnits);
    if (units < 2 || units >= kNameUnits || folder[1] != L':') return {};
    return narrow(std::wstring_view(folder, 2));
  }

  bool isFolder(const std::string& path) const override {
    QuietErrors quiet;
    Expected<FileFacts> facts = examine(path, Follow::Yes);
    return facts && facts->Type == FileType::Folder;
  }
};

}  // namespace

bool sameStickRoot(const std::string& a, const std::string& b) {
  const std::wstring left = widen(cleanStickRoot(a));
  const std::wstring right = widen(cleanStickRoot(b));
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::unique_ptr<DriveLister> newDriveLister(const std::vector<std::string>& testSticks) {
  return newLetterDriveLister(std::make_shared<SystemVolumeCalls>(), testSticks);
}

}  // namespace pultwacht
