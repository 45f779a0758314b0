// The drive listing of a system with drive letters (Windows): which letters hold a
// removable drive with a readable volume, and how each is named, worked out from a small
// face of the system's volume calls. drives_win.cpp gives the real calls; tests give
// letters, types, labels and sizes of their own. The code here calls nothing itself, so
// it is built and tested on every system.
//
// What counts as a stick: a letter the system reports, whose root "E:\" is of the
// removable type (fixed disks, network and optical drives, RAM disks and drives of unknown
// type are never offered), that is not the drive of the Windows folder, and whose volume
// can be read (a card reader without a card is left out). Listed from A to Z; Root "E:\",
// Name "STICK (E:)" or only "E:" without a label, sizes 0 when the system cannot tell them.
//
// Threading: a lister built here holds only what it was built with; listSticks may run on
// any thread, also at the same time, as far as the VolumeCalls given allow (the real ones
// do; a test's fake documents its own).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stick/drives.h"

namespace pultwacht {

// The system's answer for a drive of the removable type (GetDriveTypeW's DRIVE_REMOVABLE).
inline constexpr unsigned kRemovableDriveType = 2;

struct VolumeInfo {
  std::string Label;       // may be empty
  std::string FileSystem;  // as the system names it: "FAT32", "exFAT", "NTFS"
};

struct VolumeSpace {
  int64_t Total = 0;
  int64_t FreeForCaller = 0;  // what this user may still write (quotas counted)
};

// The volume calls the listing needs, with UTF-8 paths. Implementations turn them into the
// system's own; none of them reports an error beyond "no answer".
class VolumeCalls {
 public:
  virtual ~VolumeCalls() = default;
  // The letters in use: bit 0 is A, bit 25 is Z.
  virtual uint32_t logicalDrives() const = 0;
  // The drive type of a root such as "E:\" (kRemovableDriveType for a stick).
  virtual unsigned driveType(const std::string& root) const = 0;
  // Label and file system of the volume that holds `path`; nothing when it cannot be read.
  virtual std::optional<VolumeInfo> volumeInfo(const std::string& path) const = 0;
  // Size and free space of the volume that holds `path`; nothing when they cannot be read.
  virtual std::optional<VolumeSpace> space(const std::string& path) const = 0;
  // The letter and colon of the drive holding the Windows folder ("C:"); empty when unknown.
  virtual std::string systemDrive() const = 0;
  // Whether `path` is a folder (links on the way followed: the user named it).
  virtual bool isFolder(const std::string& path) const = 0;
};

// The removable drives the calls report, as described above.
std::vector<Drive> listLetterDrives(const VolumeCalls& calls);

// `folders` standing in for sticks (PULTWACHT_TEST_STICKS), in the given order, each once
// (after cleanWindowsPath, util/files.h, the letters A to Z in either case; an empty one is skipped): Root
// the cleaned path, Label its last element (the cleaned path for a drive's root), Name the label and "
// (Testordner)", sizes and file system those of the volume holding it. A folder that does not exist (yet), or
// a path that is no folder, is left out of that call's list.
std::vector<Drive> listTestFolders(const std::vector<std::string>& folders, const VolumeCalls& calls);

// `root` as the stick's root a user names it, cleaned by the Windows rules (cleanWindowsPath,
// util/files.h), a bare drive "E:" (or "e:") taken for that drive's root "E:\": naming a
// stick by its letter never means the current folder Windows keeps for the drive.
std::string cleanStickRoot(std::string_view root);

// A lister over `calls`: the test folders when `testFolders` is not empty, else the drives.
std::unique_ptr<DriveLister> newLetterDriveLister(std::shared_ptr<const VolumeCalls> calls,
                                                  std::vector<std::string> testFolders);

}  // namespace pultwacht
