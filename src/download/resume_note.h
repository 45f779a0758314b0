// The note beside a part file that a download cut off by the network left behind: what
// the server said about the file when the part began, so that a later download can ask
// for the rest of that same file and nothing else.
//
// It lives at "<target>.part.json" beside "<target>.part", as one JSON object:
//   {"address": "https://…/file.zip", "etag": "\"5f3a-40000000\"",
//    "lastModified": "Tue, 14 Nov 2023 12:00:00 GMT", "total": 1073741824}
// It is written afresh (whatever stood at its name goes first, nothing is followed) and
// read only from a regular file, not through a link, of at most kMaxNoteSize bytes; every
// field is checked. A note that fails any of it counts as no note: the download starts
// afresh, which is always safe.
//
// Free functions without state: safe from any thread. That no two downloads of the same
// file touch one note at once is the target lock's work (target_lock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"
#include "util/http.h"

namespace pultwacht {

inline constexpr size_t kMaxNoteSize = 8 * 1024;

struct ResumeNote {
  std::string Address;       // where the part's bytes came from
  std::string ETag;          // a strong entity tag, quotes included, or ""
  std::string LastModified;  // the date the server gave, or ""; one of the two is set
  int64_t Total = 0;         // the whole file's length, above zero
  bool operator==(const ResumeNote&) const = default;

  // What If-Range carries: the entity tag where there is one, else the date.
  const std::string& validator() const { return ETag.empty() ? LastModified : ETag; }
};

// "<partPath>.json".
std::string notePath(const std::string& partPath);

// The note for an answer whose body is the whole file at `address`, or nullopt when such a
// body could not be continued later: no strong entity tag and no date to ask If-Range with
// (a weak tag is no use there), no known length, or a content coding (the bytes written are
// then not the file's bytes a range counts).
std::optional<ResumeNote> noteFor(const std::string& address, const HttpHead& head);

// The note as text, and back; parseNote refuses anything but exactly one JSON object of
// the four members with values noteFor could have given, without a byte-order mark, and
// nothing after it but white space.
std::string formatNote(const ResumeNote& note);
std::optional<ResumeNote> parseNote(std::string_view text);

// Writes the note at `path` afresh through `files`.
Status writeNote(const std::string& path, const ResumeNote& note, FileSystem& files = systemFiles());

// The note at `path`, or nullopt when there is none or none that passes.
std::optional<ResumeNote> readNote(const std::string& path);

}  // namespace pultwacht
