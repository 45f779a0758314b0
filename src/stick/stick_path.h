// Where an entry of the stick archive goes on the stick: the entry's stored name turned into
// a path below the stick's root, or refused when it would leave the root or cannot name a
// file there.
//
// Pure functions on strings, no file-system access: safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

// Whether the stored name is a folder's: it ends in "/" (or "\" from an archive made on
// Windows). Everything else is unpacked as a file, whatever its attributes claim.
bool isFolderEntry(std::string_view entryName);

// The entry's place relative to the root, cleaned: "grandMA3/update/x.bin", or "." for a
// folder entry that names the root itself ("./").
//
// A backslash counts as a separator: archives made on Windows use it, and taking it as part
// of a name would let "..\evil" through here and climb out wherever the files are used next.
// Leading separators go, so "/top.txt" lands in the root as "top.txt".
//
// Refused with ErrorKind::InvalidInput and "ungültiger Pfad in der ZIP-Datei: <name as
// stored>": a name that climbs above the root ("../x", "a/../../x"); a name with a NUL byte;
// one that starts with a drive letter ("C:/x", "c:x"); one with an element longer than 255
// bytes (no file system on a stick takes it); a file entry that names the root itself.
Expected<std::string> entryPath(std::string_view entryName);

// The root, cleaned lexically, joined with entryPath(entryName): the root itself or a path
// below it, never anything else.
Expected<std::string> stickPath(const std::string& root, std::string_view entryName);

}  // namespace pultwacht
