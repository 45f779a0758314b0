// Replacing a file as a whole: the bytes go to a temporary file beside the target, which
// is synced and then renamed over the target, so readers see either the old or the new
// content, never a mix or a cut-off file.
//
// Thread-safe in itself, but two writers of the same path must be serialised by the
// caller (they would share the temporary file).
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

// Writes `bytes` to `path + tempSuffix` (a stale temporary file is replaced; the new one
// gets `mode` less the umask), syncs and closes it, and renames it to `path`. On any
// failure the temporary file is removed, an existing target stays as it was, and the
// result is ErrorKind::FileSystem with the message
// "Datei kann nicht geschrieben werden: <path>: <system text>" and errno in Code.
Status writeFileAtomic(const std::string& path, std::string_view bytes, int mode = 0644,
                       const std::string& tempSuffix = ".tmp");

}  // namespace pultwacht
