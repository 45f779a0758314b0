/*
 * Turns the answers of a VolumeCalls into Drive entries, either by walking the 26 letter bits or
 * by taking given folders in their place. The lister chooses between the two and asks again on
 * each call, keeping no result, so a medium inserted later can appear in the next listing.
 */
#include "stick/drive_letters.h"

#include <algorithm>

#include "util/files.h"

namespace pultwacht {
namespace {

constexpr std::string_view kTestStickSuffix = " (Testordner)";

// Changes ASCII letters only, whatever the locale: the bytes of a UTF-8 umlaut pass through, so
// names differing in the case of an umlaut stay different.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

class LetterDriveLister final : public DriveLister {
 public:
  LetterDriveLister(std::shared_ptr<const VolumeCalls> calls, std::vector<std::string> testFolders)
      : calls_(std::move(calls)), testFolders_(std::move(testFolders)) {}

  std::vector<Drive> listSticks() const override {
    if (!testFolders_.empty()) return listTestFolders(testFolders_, *calls_);
    return listLetterDrives(*calls_);
  }

 private:
  const std::shared_ptr<const VolumeCalls> calls_;
  const std::vector<std::string> testFolders_;
};

}  // namespace

std::vector<Drive> listLetterDrives(const VolumeCalls& calls) {
  std::string systemDrive = calls.systemDrive();
  // The names below are built from 'A' upward, so an answer of "c:" must become "C:" to match; an
  // empty answer excludes no drive.
  std::transform(systemDrive.begin(), systemDrive.end(), systemDrive.begin(), upper);
  const uint32_t letters = calls.logicalDrives();
  std::vector<Drive> drives;
  for (int bit = 0; bit < 26; ++bit) {
    // With letters = 0x14, bits 2 and 4 are set and only C: and E: go on.
    if ((letters & (uint32_t{1} << bit)) == 0) continue;
    const std::string name = std::string(1, static_cast<char>('A' + bit)) + ":";
    const std::string root = name + "\\";
    // A computer started from a removable drive must not have its own drive proposed.
    if (name == systemDrive) continue;
    // Asked before volumeInfo, so drives of other types are never queried for their volume.
    if (calls.driveType(root) != kRemovableDriveType) continue;
    const std::optional<VolumeInfo> volume = calls.volumeInfo(root);
    if (!volume) continue;  // no medium, or nothing the system can read on it
    Drive d;
    d.Root = root;
    d.Label = volume->Label;
    d.Name = d.Label.empty() ? name : d.Label + " (" + name + ")";
    d.FileSystem = volume->FileSystem;
    if (const std::optional<VolumeSpace> space = calls.space(root)) {
      d.Size = space->Total;
      d.Free = space->FreeForCaller;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

std::string cleanStickRoot(std::string_view root) {
  std::string clean = cleanWindowsPath(root);
  // "e:" becomes "e:\" with its case kept; "E:\" is already three characters long and stays as it
  // is.
  if (clean.size() == 2 && clean[1] == ':' && upper(clean[0]) >= 'A' && upper(clean[0]) <= 'Z') clean += '\\';
  return clean;
}

std::vector<Drive> listTestFolders(const std::vector<std::string>& folders, const VolumeCalls& calls) {
  std::vector<std::string> roots;
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    std::string root = cleanWindowsPath(f);
    const auto same = [&root](const std::string& known) {
      // Given both ends, equal also compares lengths, so a folder never matches its own subfolder.
      // The first spelling given is the one kept.
      return std::equal(known.begin(), known.end(), root.begin(), root.end(),
                        [](char a, char b) { return upper(a) == upper(b); });
    };
    if (std::none_of(roots.begin(), roots.end(), same)) roots.push_back(std::move(root));
  }
  std::vector<Drive> drives;
  for (const std::string& root : roots) {
    if (!calls.isFolder(root)) continue;
    Drive d;
    d.Root = root;
    const size_t sep = root.find_last_of('\\');
    // "C:\Tests\A" gives "A"; in "E:\" the separator is the last character, so the whole root
    // serves instead of an empty label.
    d.Label = sep == std::string::npos || sep + 1 == root.size() ? root : root.substr(sep + 1);
    d.Name = d.Label + std::string(kTestStickSuffix);
    // Unlike a letter drive, a folder without volume information stays in the list.
    if (const std::optional<VolumeInfo> volume = calls.volumeInfo(root)) d.FileSystem = volume->FileSystem;
    if (const std::optional<VolumeSpace> space = calls.space(root)) {
      d.Size = space->Total;
      d.Free = space->FreeForCaller;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

std::unique_ptr<DriveLister> newLetterDriveLister(std::shared_ptr<const VolumeCalls> calls,
                                                  std::vector<std::string> testFolders) {
  return std::make_unique<LetterDriveLister>(std::move(calls), std::move(testFolders));
}

}  // namespace pultwacht
