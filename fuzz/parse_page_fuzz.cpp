// Fuzz target: the page reader must take any bytes without crashing, and every file it
// reports must come from a usable token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "release/page_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pultwacht::decodeToken(text);
  auto r = pultwacht::ParsePage(text);
  if (r) {
    if (r->Version.empty()) std::abort();
    for (const auto& [key, file] : r->Files)
      if (file.FileName.empty() || file.URL.empty() || file.Token.size() % 4 != 0) std::abort();
  }
  return 0;
}
