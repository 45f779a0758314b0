// Fuzz target: the two readers a continued download trusts, the Content-Range of a server's
// 206 and the note beside a part file, take any text. A range they accept fits together
// (first <= last < total) and reads back the same after writing; a note they accept writes
// out and reads back equal, and its validator is printable ASCII that cannot break the
// request header it goes into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "download/resume_note.h"
#include "util/content_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pultwacht;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (std::optional<ContentRange> r = parseContentRange(text)) {
    if (r->First < 0 || r->First > r->Last || r->Last >= r->Total) std::abort();
    const std::string again = fmt::format("bytes {}-{}/{}", r->First, r->Last, r->Total);
    if (parseContentRange(again) != r) std::abort();
  }

  if (std::optional<ResumeNote> note = parseNote(text)) {
    if (note->Total <= 0 || note->validator().empty()) std::abort();
    for (char c : note->validator())
      if (c < 0x20 || c >= 0x7F) std::abort();
    if (parseNote(formatNote(*note)) != note) std::abort();
  }
  return 0;
}
