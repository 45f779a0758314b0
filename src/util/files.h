// Small file-system helpers: read a whole file, create folders, test, remove, and join paths.
//
// Portable: the system is reached through the file seam (util/file_system.h, which this
// header brings along for pathExists, systemErrorText and the rest). All functions are safe to call from any
// thread (they share no state; the file system itself is, of course, shared).
//
// Error messages. Every error carries the text of systemErrorText and, in Code, the
// errno value, so a caller can word its own message:
//   - readFile: a complete German sentence, "Datei kann nicht gelesen werden: <path>: <text>"
//     (for what is not a regular file or is too large, <text> is our own German reason).
//   - removeFile: "Datei kann nicht gelöscht werden: <path>: <text>".
//   - makeDirs is the exception: it is a building block whose callers each put their own
//     sentence in front ("Ordner kann nicht angelegt werden: ", "Gruppenordner kann nicht
//     angelegt werden: ", ...), so its message is only "<folder>: <text>", naming the
//     folder whose creation failed (which may be a parent of the one asked for). Wrap it
//     with Error::withPrefix before showing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// What readFile does when `path` itself is a symbolic link (links among the folders on the
// way are always followed).
enum class Links {
  Refuse,  // the read fails (ELOOP): a link planted where a file is expected is not followed
  Follow,  // the chain is followed (a dotfile manager's link); the end must be a regular file
};

// How much readFile takes unless told otherwise: far more than any file we read by design,
// little enough that a mistaken or hostile file cannot exhaust memory.
inline constexpr size_t kReadFileLimit = size_t{16} << 20;

// The whole content of a regular file of at most `maxBytes` bytes. The file is opened
// without waiting (a FIFO or a device at `path` is refused at once instead of blocking the
// caller) and checked before a byte is read.
// A missing file or a missing folder on the way (ENOENT, ENOTDIR) gives ErrorKind::NotFound;
// every other failure gives ErrorKind::FileSystem: a folder (EISDIR), anything else that is
// not a regular file (EINVAL, kNotRegularFile), a file larger than `maxBytes`
// (EFBIG, "größer als <n> Bytes"), a refused link (ELOOP), or the system's read errors.
Expected<std::string> readFile(const std::string& path, Links links = Links::Refuse,
                               size_t maxBytes = kReadFileLimit);

// Creates `path` and all missing parents for `access` (less the umask).
// An existing folder is success; an existing non-folder at `path` or on the way is an
// error (ENOTDIR). ErrorKind::FileSystem; message "<folder>: <system text>" (see above).
Status makeDirs(const std::string& path, Access access = Access::Readable);

// Removes one file (not a folder). A file that does not exist gives ErrorKind::NotFound,
// so callers that only want it gone can ignore that kind; other failures FileSystem.
Status removeFile(const std::string& path);

// Paths are "/"-separated on Linux; on Windows a backslash separates (a "/" is read as one
// too) and the roots "C:\\", "C:" and a server's share stay whole.
//
// Lexical clean-up of a path: repeated "/" become one, "." elements go,
// "x/.." pairs go, ".." right after the root goes, a trailing "/" goes (except for "/"
// itself). The empty path and a path that cleans to nothing give ".". No file-system access.
std::string cleanPath(std::string_view path);

// `path` cleaned by the Windows rules on every system, which is what cleanPath does on
// Windows: "/" becomes "\", repeated separators, "." elements and ".." elements that have
// an element to remove go, a ".." right after a root goes, and a trailing separator goes
// except after a root. The roots kept whole: "E:\" (absolute), "E:" (relative to that
// drive's current folder: a ".." right after it stays), "\\server\share\" (a server's
// share, with its trailing separator where the path has one), the long forms "\\?\E:\" and
// "\\?\UNC\server\share\", and "\" (the current drive's root). Letter case is kept. "" and a path that cleans
// to nothing give ".".
std::string cleanWindowsPath(std::string_view path);

// Whether `path` is absolute ("/…"; on Windows "C:\\…" or a server's share): the only kind of path the
// program ever uses for a place of its own or the user's, since a relative one means whatever the current
// folder happens to be. No file-system access.
bool isAbsolutePath(std::string_view path);

// The folder part of a "/"-separated path: "/" for a name in the root, "." when there is
// no "/" at all. No cleaning, no file-system access.
std::string folderOf(std::string_view path);

// The last element of a path: the file's own name ("x" for "/a/x", and on Windows for
// "C:\\a\\x" too); the whole text when there is no separator.
std::string fileNameOf(std::string_view path);

// `a` and `b` joined with "/" and cleaned. An empty element is dropped, so
// joinPath("", "x") == "x" (a relative path), and joinPath("", "") == "".
std::string joinPath(std::string_view a, std::string_view b);

}  // namespace pultwacht
