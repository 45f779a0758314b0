// The drive listing: the removable drives (USB sticks, SD cards) the user may pick as the
// target for the console's stick software, each named the way the dialog shows it.
//
// Listing never reports an error: a drive whose queries fail is simply not offered, and a
// system that cannot be read offers none. Every call looks at the system afresh, so a stick
// plugged in or pulled since the last call is seen.
//
// Threading: a lister holds only what it was built with and never changes afterwards;
// listSticks and findStick may run on any thread, also at the same time. They block on
// file-system calls (a slow stick can take a moment to answer), so the UI thread should
// leave them to a worker. Drive is a plain value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace pultwacht {

struct Drive {
  std::string Root;   // where the drive's file system is mounted ("E:\" on Windows); the software goes here
  std::string Name;   // for the dialog: "STICK (sdb1)" ("STICK (E:)"), or only "sdb1" ("E:") without a label
  std::string Label;  // the file system's label; may be empty
  int64_t Size = 0;   // total bytes; 0 when the file system cannot be asked
  int64_t Free = 0;   // bytes an ordinary user may still write; 0 when it cannot be asked
  // The file system's type as the mount table names it ("vfat", "exfat", "ext4"; on Windows
  // "FAT32", "exFAT", "NTFS"); empty when unknown. The unpacking needs it for FAT's file size limit; the page
  // never shows it.
  std::string FileSystem{};

  bool operator==(const Drive&) const = default;
};

// {"root", "name", "label", "size", "free"}, in this order (the file system stays out).
Json toJson(const Drive& drive);

class DriveLister {
 public:
  virtual ~DriveLister() = default;
  // The drives that may be offered, in a stable order (see the implementations).
  virtual std::vector<Drive> listSticks() const = 0;
};

// The drive whose Root is `root`, listed afresh, the first one sameStickRoot() matches. An
// empty `root` matches nothing.
std::optional<Drive> findStick(const DriveLister& lister, const std::string& root);

// Whether two paths name the same stick root by this system's rules, lexically (links are not
// resolved). Linux: equal after cleanPath ("//", ".", "..", a trailing "/"), exactly
// otherwise, since names are case-sensitive. Windows: equal after cleanWindowsPath
// (drive_letters.h; "/" and "\" alike) without regard to letter case, by the system's own
// ordinal comparison, so "e:/" is "E:\", and a bare "E:" is taken for the drive's root
// (cleanStickRoot, drive_letters.h) while "E:x" is not.
bool sameStickRoot(const std::string& a, const std::string& b);

// With `testSticks` empty: the removable drives of this computer. Otherwise those folders
// stand in for sticks (PULTWACHT_TEST_STICKS, for tests and demonstrations), in the given
// order, a folder named twice only once: Root is the cleaned path, Label its last element
// ("/" for the root folder itself), Name the label followed by " (Testordner)", and the sizes
// and the type those of the file system the folder lives on. A folder that does not exist (yet), or a
// path that is no folder, is left out of that call's list. (On Windows the folders are cleaned
// by the Windows rules and a drive's root keeps its whole path as label, drive_letters.h.)
std::unique_ptr<DriveLister> newDriveLister(const std::vector<std::string>& testSticks);

}  // namespace pultwacht
