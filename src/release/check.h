// One check of the download page: fetch it (or the test file) and read it.
//
// Blocking; runs on the caller's thread. Holds no shared state, so several checks may run
// side by side.
#pragma once

#include <chrono>
#include <string>

#include "release/page_reader.h"
#include "util/cancel.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr std::chrono::seconds kCheckTimeout{45};

// The page text. With PULTWACHT_TESTPAGE set to a non-empty path, that file is read and
// the network is not touched; otherwise the vendor's page is fetched within the token's
// deadline. A status other than 200 fails with "<domain> antwortet mit Fehler <status>".
Expected<std::string> FetchPage(const CancelToken& token);

// FetchPage within 45 seconds, then ParsePage (which the deadline does not bound).
Expected<Result> Check(const CancelToken& token);

}  // namespace pultwacht
