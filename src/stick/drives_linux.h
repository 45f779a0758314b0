// The Linux drive lister, with the places it reads made replaceable, so tests can point it
// at a captured layout instead of this computer's.
//
// What counts as a stick: a file system mounted in whole (not a bind mount of one of its
// folders) from a block device whose disk is removable, that is, its sysfs "removable" flag
// is 1 or it hangs off a USB or MMC/SD bus (many USB sticks report removable 0). A disk that
// holds a file system of the system itself ("/", "/boot", "/boot/efi", "/efi", "/home",
// "/usr", "/var"), directly or beneath a device-mapper device (LUKS, LVM), or an active swap
// partition is never offered, whatever its bus. A file system mounted more than once is
// offered once, at its first mount point in byte order; the list is sorted the same way.
//
// Limits, all on the safe side: a device-mapper device is never offered itself (an
// encrypted stick is not listed), and a system file system that the kernel shows only under
// an anonymous device number and a /dev/mapper name is not traced to its disk (the disk is
// still caught through /boot or the EFI partition, when that is a plain partition).
//
// Threading: as DriveLister (drives.h).
#pragma once

#include <memory>
#include <string>

#include "stick/drives.h"

namespace pultwacht {

struct SystemRoots {
  std::string MountInfo = "/proc/self/mountinfo";
  // Links named after the kernel's device names ("sdb1") to the devices' sysfs folders.
  std::string SysBlock = "/sys/class/block";
  // Links named "major:minor" to the same folders.
  std::string SysDevBlock = "/sys/dev/block";
  // udev's links named after the file-system labels ("STICK", "MEIN\x20STICK").
  std::string DevByLabel = "/dev/disk/by-label";
  std::string Swaps = "/proc/swaps";
};

std::unique_ptr<DriveLister> newSystemDriveLister(SystemRoots roots = {});

}  // namespace pultwacht
