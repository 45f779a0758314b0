// Which names and files a USB stick can hold, checked for the whole archive before the
// first byte is written: a stick refuses some names only half-way through the unpacking
// and with a reason that misleads ("Keine Berechtigung"), and merges others in silence.
//
// Sticks carry FAT32 or exFAT. Both compare names without regard to letter case and forbid
// some characters; the archive is made for them, so those names are refused on every file
// system, a test folder on ext4 included. FAT32 also holds no file of 4 GiB or more; that
// limit applies only where the stick's file system is FAT.
//
// Pure functions and a value type: safe from any thread, a NameCheck belongs to one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

// The largest file FAT holds: 4 GiB less one byte.
inline constexpr uint64_t kFatMaxFileSize = 0xFFFFFFFFULL;

// Whether the file system type, as the mount table names it ("vfat", "exfat", "ext4") or
// Windows does ("FAT32", "FAT", "exFAT", "NTFS"), is FAT, with its file size limit.
bool isFatFileSystem(std::string_view fileSystem);

// The stored name as a message shows it: control characters and the bytes of malformed
// UTF-8 as "\xNN", so that a name cannot garble the terminal or the page's text.
std::string shownEntryName(std::string_view stored);

// The archive's entries one by one, in the archive's order; the first entry a stick
// cannot hold is refused with ErrorKind::InvalidInput and
// "Der Stick kann „<stored name>“ aus der ZIP-Datei nicht aufnehmen: <reason>":
//  - an element with a character FAT forbids (* ? : " < > |) or a control character;
//  - an element ending in a dot or a blank (FAT drops them, so "a." would become "a");
//  - an element Windows takes for a device ("CON", "nul.txt", "COM1", "LPT9.log", ...);
//  - an element shaped like an 8.3 alias ("GRANDM~1", "ABC~12.TXT"), which may name
//    another file or folder on the stick;
//  - a name that is not well-formed UTF-8 (util/utf8.h; the ZIP reader hands out an old
//    archive's CP437 names converted, so only a name marked as UTF-8 can be malformed);
//  - a path that differs from an earlier one (a file's or a folder's, also one of the
//    folders on the way) only in letter case: "A.txt" after "a.txt", "dir/x" after "Dir/";
//  - a path that was a file before and is a folder now, or the other way round: "x/y.txt"
//    after "x", "x" after "x/" or "x/y.txt";
//  - a file larger than kFatMaxFileSize where `fat` is true.
// Letter case is compared as FAT and exFAT compare it, through the simple uppercase
// mapping of all of Unicode (util/case_fold.h): "Ω.txt" and "ω.txt" are one name, "ß" and
// "ss" are two. The same path twice is no conflict: the later entry replaces the earlier
// one.
class NameCheck {
 public:
  explicit NameCheck(bool fat) : fat_(fat) {}

  // `stored` is the name as the archive holds it, `rel` its clean place below the root
  // (entryPath in stick_path.h), `size` the file's size (ignored for a folder).
  Status add(std::string_view stored, const std::string& rel, bool isFolder, uint64_t size);

 private:
  bool fat_;
  // A path seen so far: how it was first spelled, and whether as a folder.
  struct Seen {
    std::string Spelling;
    bool IsFolder = false;
  };
  // Each path seen so far, by its fold (util/case_fold.h).
  std::map<std::string, Seen> seen_;
};

}  // namespace pultwacht
