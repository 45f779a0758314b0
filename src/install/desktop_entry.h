// The texts of the program's Desktop Entry files: the application menu's entry, the one on
// the desktop, and the one that starts the program at login.
//
// Pure functions of their arguments, no file-system access; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace pultwacht {

enum class EntryKind {
  Menu,       // the application menu; with an action that uninstalls
  Desktop,    // the desktop; the same as the menu's
  Autostart,  // the start at login: the program with "--autostart", hidden from menus
};

// The value of an Exec key that starts argv[0] with the other arguments, quoted so that a
// desktop splits it back into exactly these arguments, whatever characters the paths hold:
// the program is always put in double quotes (as is any other argument that needs them),
// with `"`, backtick, `$` and `\` escaped by a backslash; the value's own escaping then
// doubles every backslash, and `%` is written `%%` so no field code is read into it.
// A line feed, carriage return or other control character cannot be carried by any
// quoting: such an argument is refused (ErrorKind::InvalidInput). An empty argv too.
Expected<std::string> execLine(const std::vector<std::string>& argv);

// The whole file for `kind`, starting `program` (an absolute path). Fails like execLine.
Expected<std::string> desktopEntryText(EntryKind kind, const std::string& program);

}  // namespace pultwacht
