// Replacing a file as a whole: the bytes go to a temporary file beside the target, which
// is synced and then renamed over the target, so readers see either the old or the new
// content, never a mix or a cut-off file. Every file we write for others to read goes
// through here.
//
// Thread-safe, also between processes: each call creates a temporary file of its own under
// a fresh name (exclusively, never through a link), so two writers of the same path never
// touch each other's unfinished file; the last rename wins. Writers that must not lose each
// other's changes (read, change, write) still need a lock of their own around the whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// What happens when `path` is a symbolic link.
enum class AtLink {
  Replace,       // the link itself is replaced by the new file; whatever it pointed at stays
  WriteThrough,  // the chain of links is followed once and its final target is replaced, so
                 // the link stays (a dotfile manager's link keeps working); a dangling chain
                 // gets its target created
};

// Writes `bytes` to a new temporary file beside the target ("<target>.tmp-<pid>-<random>",
// created with `access`), syncs and closes it, renames it to the target and
// syncs the folder. On any failure the temporary file is removed, an existing target stays
// as it was, and the result is ErrorKind::FileSystem with the message
// "Datei kann nicht geschrieben werden: <path>: <system text>" and errno in Code.
Status writeFileAtomic(const std::string& path, std::string_view bytes, Access access = Access::Readable,
                       AtLink link = AtLink::Replace);

// Names a temporary file for `target`; `attempt` counts the names already found taken
// (anything existing under a name, a link included, is left alone and the next name tried).
using TempNamer = std::function<std::string(const std::string& target, int attempt)>;

// As above with the temporary names chosen by `names` and the files made through `files`;
// tests use them to plant something under the name a write will try first, or to fail a
// write as a full disk does.
Status writeFileAtomic(const std::string& path, std::string_view bytes, Access access, AtLink link,
                       const TempNamer& names, FileSystem& files = systemFiles());

// The default namer: "<target>.tmp-<pid>-<16 random hex digits>", different for every call
// in every process.
std::string uniqueTempName(const std::string& target, int attempt);

}  // namespace pultwacht
