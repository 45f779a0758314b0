/*
 * Moves whole files and streams to and from strings; a failed write fails the test, a failed read
 * yields text that comparisons show.
 */
#include "testsupport/test_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pultwacht::testkit {

void writeBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that an error in flushing the last buffered bytes also counts.
  out.close();
  if (!out) ADD_FAILURE() << "could not write " << path;
}

std::string readBytes(const std::string& path, Links links) {
  // Far beyond any file a test makes; readFile's default limit is the program's own.
  constexpr size_t kAnySize = size_t{1} << 40;
  Expected<std::string> bytes = readFile(path, links, kAnySize);
  return bytes ? *bytes : "<unreadable: " + bytes.error().Message + ">";
}

std::string writtenTo(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  // Appends by count, so NUL bytes survive.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

}  // namespace pultwacht::testkit
