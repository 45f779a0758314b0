// The program's one HTTP client, on libcurl.
//
// Only http and https are ever fetched, on redirects too. Every request sends the user
// agent "Mozilla/5.0 (Pultwacht)". There is no overall time-out of our own: the token's
// deadline is the only one, and cancelling the token aborts the transfer at the next
// libcurl progress call (a few times per second even on a stalled connection).
//
// Thread-safe: any number of threads may call get() at once; each call uses its own easy
// handle, while connections and DNS answers are shared across calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/cancel.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kUserAgent = "Mozilla/5.0 (Pultwacht)";

struct HttpHead {
  long Status = 0;
  int64_t ContentLength = -1;  // -1 when the response announces no length
};

struct HttpHandlers {
  // Called once, after the final response's headers (redirects already followed) and
  // before any body byte. An error aborts the transfer and becomes get()'s result.
  std::function<Status(const HttpHead&)> OnHead;
  // Called for each chunk of the body. An error aborts the transfer and becomes the result.
  std::function<Status(std::string_view chunk)> OnData;
};

// Performs one GET. Transport failures come back as ErrorKind::Network with libcurl's
// CURLcode in Error::Code (a deadline as CURLE_OPERATION_TIMEDOUT); a cancelled token as
// ErrorKind::Cancelled. Errors returned by the handlers come back unchanged.
Status httpGet(const std::string& url, const CancelToken& token, const HttpHandlers& handlers);

// Convenience for small documents: the status and the whole body in memory.
struct HttpBody {
  long Status = 0;
  std::string Body;
};
Expected<HttpBody> httpGetText(const std::string& url, const CancelToken& token);

// The message of a cancelled operation.
inline constexpr const char* kCancelledMessage = "Vorgang abgebrochen";

}  // namespace pultwacht
