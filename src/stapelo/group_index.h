// The index of the "Wachtfirmware" group, "wachtfirmware.json": which stick archives lie in
// the folder, their sizes and checksums, and which version Stapelo treats as active.
//
// Stapelo reads the file whenever it likes, so it is only ever replaced whole. The index is
// rebuilt from what the folder really holds; an archive's checksum is taken over from the
// old index while name and size are unchanged, so a rebuild reads only new archives.
// readIndex and the formatting functions are safe from any thread; writeIndex must run
// under the group lock (stapelo.h), as it is the one writer of the file and clears what
// interrupted writers left behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "stapelo/group_files.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kIndexFileName = "wachtfirmware.json";
inline constexpr int64_t kIndexSchema = 1;
// More archives than this in one group is no group anyone keeps by hand: the rebuild stops
// rather than hold an unbounded list.
inline constexpr size_t kMaxGroupArchives = 10000;

struct WfVersion {
  std::string Version;     // from the file name, "2.1.1.2"
  std::string File;        // the file name without folder
  std::string Downloaded;  // "2024-05-01T14:03:27+02:00", local time; "Z" for a zero offset
  int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hex digits
  bool operator==(const WfVersion&) const = default;
};

struct WfIndex {
  int64_t Schema = 0;  // as read; always written as kIndexSchema
  std::string Latest;
  std::vector<WfVersion> Versions;  // newest first
  bool operator==(const WfIndex&) const = default;
};

// The index in the group folder; never fails. A missing, unreadable or syntactically broken
// file gives an empty index; a leading byte-order mark is skipped; of a readable object
// every member of the right type is taken, whatever its "schema" says, and a member of the
// wrong type (or a version entry that is no object) is left out. Keys match in any letter
// case, the exact spelling preferred. A link at the index's name is not followed.
WfIndex readIndex(const std::string& groupDir);

// The file's bytes: UTF-8 without mark, two spaces per level, keys in the order schema,
// latest, versions and version, file, downloaded, size, sha256, no line break at the end.
std::string serializeIndex(const WfIndex& index);

// What a rebuild is for.
struct IndexUpdate {
  // The version a push asks to make active (a current download); empty for an older
  // version or a rebuild, which keep the active version while its archive is present.
  std::string Latest;
  // The archive just pushed (file name), whose entry gets a fresh checksum and time; empty
  // for a rebuild without a push.
  std::string Pushed;
  // Its checksum when the copy already worked it out; empty: it is read again.
  std::string PushedSHA256;
};

// Rebuilds the index from the folder and replaces the file (writeAtomic). Entries are the
// regular files named exactly like a stick archive (release/catalog.h stickFileRe); links,
// folders and other names are ignored. Failures leave the old index as it was:
//   - the folder cannot be listed: that error;
//   - a checksum cannot be computed: "Prüfsumme für <file>: <reason>";
//   - the write fails: writeAtomic's error.
// Also removes what a killed push or write left: "<archive>.part" and the index's
// temporary files (regular files only). `hash` empty: fileSHA256.
Status writeIndex(const std::string& groupDir, const IndexUpdate& update, const FileHasher& hash = {});

// A moment as ISO 8601 with seconds and the offset from UTC: "2024-05-01T14:03:27+02:00",
// "...Z" for a zero offset. `offsetSeconds` is added to the moment for the clock fields;
// seconds of an offset are dropped.
std::string isoTime(std::time_t moment, long offsetSeconds);
// The same in the system's local time zone.
std::string isoLocalTime(std::time_t moment);

}  // namespace pultwacht
