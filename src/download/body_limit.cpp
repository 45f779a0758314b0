/*
 * Turns what is known of a body's length into one byte cap with its error text already formatted,
 * which admitChunk then holds against the running count for each chunk.
 */
#include "download/body_limit.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/http.h"
#include "util/text.h"

namespace pultwacht {

BodyLimit announcedLimit(int64_t total) {
  return BodyLimit{total, fmt::format("Der Server sendet mehr Daten als angekündigt (mehr als {}, {} Bytes)",
                                      sizeText(total), total)};
}

BodyLimit unannouncedLimit(const Expected<FolderSpace>& space, int64_t ceiling) {
  // Strictly less, so a tie takes the ceiling and its message, as does a failed space query.
  if (space && space->Available < ceiling) {
    // A negative figure becomes 0, which admits nothing but empty chunks.
    const int64_t free = std::max<int64_t>(space->Available, 0);
    return BodyLimit{free, fmt::format("Der Server sendet ohne angekündigte Länge mehr Daten, als im "
                                       "Download-Ordner Platz ist (frei: {})",
                                       sizeText(free))};
  }
  return BodyLimit{ceiling, fmt::format("Der Server sendet ohne angekündigte Länge mehr als {} – größer ist "
                                        "kein Paket",
                                        sizeText(ceiling))};
}

// With a limit of 100 and 60 held, 40 more bytes pass and 41 are refused as a whole.
Status admitChunk(const BodyLimit& limit, int64_t have, size_t chunk) {
  // Compared as a subtraction, after have is known to be within it: nothing can overflow.
  if (have > limit.Bytes || static_cast<uint64_t>(chunk) > static_cast<uint64_t>(limit.Bytes - have))
    return failNet(NetFailure::TooLarge, limit.Message);
  return {};
}

}  // namespace pultwacht
