// Test support: a file's bytes written and read back in one call, and what a test's
// stream received, so that tests compare contents instead of repeating the reading.
//
// Plain functions; safe from any thread as long as no other thread changes the same file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "util/files.h"

namespace pultwacht::testkit {

// Writes `bytes` to `path` through the C++ library (a link at `path` is followed, an
// existing file is cut to the new bytes), independent of the file seam under test. A write
// that fails fails the test.
void writeBytes(const std::string& path, std::string_view bytes);

// The whole file at `path` (of any size), or "<unreadable: reason>" when it cannot be read:
// a missing file then differs from an empty one. A link at `path` itself is refused unless
// `links` says to follow it, so a link planted where a file belongs shows.
std::string readBytes(const std::string& path, Links links = Links::Refuse);

// What was written to the stream `f` (a std::tmpfile standing in for the terminal), read
// back from its start. The stream stays open.
std::string writtenTo(std::FILE* f);

}  // namespace pultwacht::testkit
