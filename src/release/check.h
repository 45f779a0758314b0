// One check of the download page: fetch it (or the test file) and read it.
//
// Blocking; runs on the caller's thread. Holds no shared state, so several checks may run
// side by side.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "release/page_reader.h"
#include "release/vendor.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/http.h"

namespace pultwacht {

inline constexpr std::chrono::seconds kCheckTimeout{45};

// The largest page a check accepts, counted after decompression.
inline constexpr size_t kMaxPageBytes = size_t{32} << 20;

// Where a check takes the page from. With TestPage not empty, that file is read and the
// network is not touched.
struct PageSource {
  HttpClient* Http = nullptr;
  VendorSite Site;
  std::string TestPage;
};

// The page text, fetched within the token's deadline. A status other than 200 fails with
// "<domain> antwortet mit Fehler <status>"; a page (or test file) over kMaxPageBytes with
// NetFailure::TooLarge and "Die Download-Seite von <domain> ist zu groß (über 32 MiB)."
Expected<std::string> fetchPage(const PageSource& source, const CancelToken& token);

// fetchPage, then parsePage, both within one deadline of 45 seconds.
Expected<CheckResult> runCheck(const PageSource& source, const CancelToken& token);

}  // namespace pultwacht
