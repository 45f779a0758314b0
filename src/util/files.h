// Small file-system helpers: read a whole file, create folders, test, remove, and join paths.
//
// The interface is portable; the implementation talks to the operating system directly.
// All functions are safe to call from any thread (they share no state; the file system
// itself is, of course, shared).
//
// Error messages. Every error carries the text of systemErrorText and, in Code, the
// errno value, so a caller can word its own message:
//   - readFile: a complete German sentence, "Datei kann nicht gelesen werden: <path>: <text>".
//   - removeFile: "Datei kann nicht gelöscht werden: <path>: <text>".
//   - makeDirs is the exception: it is a building block whose callers each put their own
//     sentence in front ("Ordner kann nicht angelegt werden: ", "Gruppenordner kann nicht
//     angelegt werden: ", ...), so its message is only "<folder>: <text>", naming the
//     folder whose creation failed (which may be a parent of the one asked for). Wrap it
//     with Error::withPrefix before showing it.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

// The whole content of the file. A missing file or a missing folder on the way (ENOENT,
// ENOTDIR) gives ErrorKind::NotFound; every other failure, a folder in place of the file
// included, gives ErrorKind::FileSystem.
Expected<std::string> readFile(const std::string& path);

// Creates `path` and all missing parents with the permission bits `mode` (less the umask).
// An existing folder is success; an existing non-folder at `path` or on the way is an
// error (ENOTDIR). ErrorKind::FileSystem; message "<folder>: <system text>" (see above).
Status makeDirs(const std::string& path, int mode = 0755);

// Whether something (file, folder, anything a symbolic link points at) exists at `path`.
bool pathExists(const std::string& path);

// Removes one file (not a folder). A file that does not exist gives ErrorKind::NotFound,
// so callers that only want it gone can ignore that kind; other failures FileSystem.
Status removeFile(const std::string& path);

// Lexical clean-up of a "/"-separated path: repeated "/" become one, "." elements go,
// "x/.." pairs go, ".." right after the root goes, a trailing "/" goes (except for "/"
// itself). The empty path and a path that cleans to nothing give ".". No file-system access.
std::string cleanPath(std::string_view path);

// `a` and `b` joined with "/" and cleaned. An empty element is dropped, so
// joinPath("", "x") == "x" (a relative path), and joinPath("", "") == "".
std::string joinPath(std::string_view a, std::string_view b);

// The text for an errno value, thread-safe. The common ones a user can act on (no space,
// quota, read-only, no permission, not found, name too long, not a folder, is a folder,
// exists) are German with the system's text in parentheses ("Datei oder Ordner nicht
// gefunden (No such file or directory)"); all others are the system's text alone.
std::string systemErrorText(int errnoValue);

}  // namespace pultwacht
