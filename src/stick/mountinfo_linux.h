// The kernel's mount table (/proc/<pid>/mountinfo) and swap list (/proc/swaps), read as
// text. Linux only; used by the drive listing.
//
// Pure functions over strings: no file-system access, no shared state, safe from any
// thread. Every input is untrusted: a malformed or overlong line is skipped, never fatal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pultwacht {

// One line of mountinfo, with the blanks and other characters the kernel escapes as
// "\ooo" decoded again. Only the fields the drive listing needs are kept.
struct MountEntry {
  unsigned Major = 0;      // device number of the file system; 0:N for anonymous ones (btrfs,
  unsigned Minor = 0;      // tmpfs, ...)
  std::string Root;        // the folder of the file system mounted here; "/" unless a bind mount
  std::string MountPoint;  // absolute path
  std::string FsType;      // "vfat", "ext4", "fuseblk", ...
  std::string Source;      // "/dev/sdb1", "tmpfs", "none", ...

  bool operator==(const MountEntry&) const = default;
};

// No real line comes near this: three escaped paths of PATH_MAX each and the options. A
// longer line is refused rather than half read.
inline constexpr size_t kMaxMountInfoLine = 64 * 1024;

// Far above what a desktop with hundreds of snap and container mounts shows. A longer table
// is not read at all: half a table could hide the mount of "/" and get the system disk
// offered as a stick.
inline constexpr size_t kMaxMountInfoText = size_t{8} << 20;

// Undoes the kernel's "\ooo" escapes (three octal digits, at most \377). A backslash not
// followed by such an escape is kept as it is.
std::string decodeOctalEscapes(std::string_view text);

// Reads one line (without its newline). Gives false, with `out` possibly half filled, when the
// line does not have the form "id parent major:minor root mountpoint options [optional
// fields...] - fstype source [superoptions...]", when a number does not fit, when the mount point
// is not absolute, when a decoded field holds a NUL byte, or when the line is longer than
// kMaxMountInfoLine or holds a newline.
bool parseMountInfoLine(std::string_view line, MountEntry& out);

// All well-formed lines of a mountinfo text, in the order of the text; the others skipped.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The device paths of the active swap partitions in a /proc/swaps text ("/dev/sda3"),
// decoded like mountinfo paths. Swap files and the header line are left out.
std::vector<std::string> parseSwapPartitions(std::string_view text);

}  // namespace pultwacht
