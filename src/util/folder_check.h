// Whether a folder the user names (the download folder, Stapelo's group folder) can be one
// the program writes into, and how such a name is shown in a message.
//
// A folder from a settings file or the settings dialog is refused when it holds a control
// character (U+0000–U+001F, U+007F: a NUL would cut the path short where the system reads
// it, a line break splits messages and logs), when it is not absolute, and on Windows when
// one of its elements is a device name ("CON", "nul.txt") or holds a ":" outside the drive
// ("ads:stream" names a file's hidden stream), or when it is a device path ("\\.\…").
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht {

enum class FolderFault {
  None,
  ControlCharacter,
  Relative,
  DeviceName,  // Windows only
  Colon,       // Windows only
  DevicePath,  // Windows only
};

// What is wrong with a folder: the fault and its reason, worded to follow the folder's name
// in a German sentence ("Der Downloadordner „…“ " + Reason): "enthält ein Steuerzeichen",
// "ist kein absoluter Pfad", "enthält den Windows-Gerätenamen „CON“", …
struct FolderProblem {
  FolderFault Fault = FolderFault::None;
  std::string Reason;

  explicit operator bool() const { return Fault != FolderFault::None; }
};

// The first problem of `path` by this system's rules: a control character, then a path that
// is not absolute (util/files.h: isAbsolutePath), then (on Windows) windowsNameProblem.
FolderProblem folderProblem(std::string_view path);

// Windows' rules for the names in an absolute path, on every system (so Linux's tests check
// them too): an element that is a device name (util/device_names.h), a ":" anywhere but in
// the drive ("C:", also behind "\\?\"), a device path ("\\.\…", or "\\?\" followed by
// neither a drive nor "UNC").
FolderProblem windowsNameProblem(std::string_view path);

// Whether `text` holds a byte U+0000–U+001F or U+007F.
bool hasControlCharacter(std::string_view text);

// `text` for a message: every control character written as "\xNN" (a NUL as "\x00"), the
// rest as it is.
std::string shownPath(std::string_view text);

}  // namespace pultwacht
