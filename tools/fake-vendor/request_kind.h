// Which part of the site a request is for; faults and counters are kept per kind.
// A plain enum: no state, no threading concerns.
#pragma once

#include <string_view>

namespace pultwacht::fakevendor {

enum class RequestKind {
  Page,     // the grandMA3 download page
  Direct,   // a file under /fileadmin/, the address a token's "u" carries
  Forced,   // the forced-download endpoint /?eID=csForceDownload&download=TOKEN
  Control,  // /_fault and /_stats
  Other,    // anything else (start page, unknown paths)
};

inline std::string_view requestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Page:
      return "page";
    case RequestKind::Direct:
      return "direct";
    case RequestKind::Forced:
      return "forced";
    case RequestKind::Control:
      return "control";
    case RequestKind::Other:
      return "other";
  }
  return "other";
}

}  // namespace pultwacht::fakevendor
