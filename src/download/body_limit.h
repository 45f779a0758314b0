// How many bytes one answer's body may bring into a part file, and the error when more
// comes: a server that keeps sending (an endless chunked body, a body longer than its
// Content-Range or Content-Length) must never fill the disk.
//
// An answer that announces its length (a 206's Content-Range for a continued part, a
// 200's Content-Length) may bring exactly that. One that announces none may bring what
// the download folder has free when its head arrives, and never more than
// kMaxUnannouncedBody.
//
// Plain values and pure functions: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// The most a body without an announced length may bring. The largest package, the full
// one, is a few GiB; sixteen times the headroom still stops an endless body long before
// it has written anything a user would miss on a disk where a few packages fit, and a
// real package never comes near it.
inline constexpr int64_t kMaxUnannouncedBody = int64_t{64} << 30;

struct BodyLimit {
  int64_t Bytes = 0;    // the most the part file may hold once the body is in
  std::string Message;  // what the download fails with when more arrives
};

// For a body that was announced to end the file at `total` bytes (the part's bytes
// included, for a continued part).
BodyLimit announcedLimit(int64_t total);

// For a body of unknown length into a folder with `space` (as spaceOf gave it): the space
// available, at most `ceiling`. Without an answer about the space, the ceiling alone.
BodyLimit unannouncedLimit(const Expected<FolderSpace>& space, int64_t ceiling = kMaxUnannouncedBody);

// Whether `chunk` more bytes may follow the `have` the part holds: an error of
// NetFailure::TooLarge with the limit's message when they would pass it.
Status admitChunk(const BodyLimit& limit, int64_t have, size_t chunk);

}  // namespace pultwacht
