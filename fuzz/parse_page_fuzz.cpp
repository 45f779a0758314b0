// Fuzz target: the page reader must take any bytes without crashing, every file it reports
// must come from a usable token, and its time must grow no faster than the page.
//
// The last point needs big pages, which a fuzzer does not write by itself. So an input with
// a 0x01 byte is read a second time, stretched: the part before the first 0x01 is repeated
// until the page holds 512 KiB, and the part after it ends the page. A reader that does more
// than linear work for some repeated piece then needs seconds instead of milliseconds,
// which libFuzzer's -timeout reports as a finding (fuzz/run.sh sets it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release/page_reader.h"

namespace {

constexpr size_t kStretchedSize = size_t{512} << 10;

void readAndCheck(std::string_view text) {
  auto r = pultwacht::parsePage(text);
  if (r) {
    if (r->Version.empty()) std::abort();
    for (const auto& [key, file] : r->Files)
      if (file.FileName.empty() || file.URL.empty() || file.Token.size() % 4 != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pultwacht::decodeToken(text);
  readAndCheck(text);

  size_t cut = text.find('\x01');
  if (cut == std::string_view::npos || cut == 0) return 0;
  std::string_view unit = text.substr(0, cut), end = text.substr(cut + 1);
  std::string page;
  page.reserve(kStretchedSize + unit.size() + end.size());
  while (page.size() < kStretchedSize) page += unit;
  page += end;
  readAndCheck(page);
  return 0;
}
