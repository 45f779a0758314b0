// The program's HTTP client: a small interface and its libcurl implementation.
//
// Only http and https are ever fetched, on redirects too. Every request sends the user
// agent "Mozilla/5.0 (Pultwacht)". There is no overall time-out of our own: the token's
// deadline is the only one, and cancelling the token aborts the transfer at once. What
// does end a transfer on its own is silence: no connection within the stall time-out
// (NetFailure::Unreachable), or no body byte for that long once the request is out
// (NetFailure::Stalled).
//
// The handlers run on the calling thread, inside libcurl's callbacks. Whatever they throw
// is caught there and comes back from get() as an error (ErrorKind::Generic); it never
// unwinds through libcurl.
//
// Thread-safe: any number of threads may call get() at once; each call uses its own easy
// handle, while connections and DNS answers are shared across calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/cancel.h"
#include "util/error.h"
#include "util/proxy.h"
#include "util/web_address.h"

namespace pultwacht {

inline constexpr const char* kUserAgent = "Mozilla/5.0 (Pultwacht)";

// The longest header value the head carries on; a longer one is left empty, as if absent.
// Validators and ranges are a few dozen characters; nothing that long is one of them.
inline constexpr size_t kMaxHeadValue = 512;

struct HttpHead {
  long Status = 0;
  int64_t ContentLength = -1;  // -1 when the response announces no length
  // What the final response says about the file, for continuing it later: its validators,
  // the range a 206 carries (raw; parseContentRange reads it), and the content coding (a
  // coded body's bytes are not the file's, so no range of it continues a file). Empty when
  // absent.
  std::string ETag;
  std::string LastModified;
  std::string ContentRange;
  std::string ContentEncoding;
};

// The rest of a file from a byte on, on the condition that it is still the file a
// validator names: "Range: bytes=From-" and "If-Range: IfRange" (an entity tag or a date
// the server gave before). A server may answer with the whole file instead (200), or with
// 416 when From lies past its end; the caller checks what came.
struct HttpRange {
  int64_t From = 0;
  std::string IfRange;
};

struct HttpHandlers {
  // Called once, after the final response's headers (redirects already followed) and
  // before any body byte. An error aborts the transfer and becomes get()'s result.
  std::function<Status(const HttpHead&)> OnHead;
  // Called for each chunk of the body. An error aborts the transfer and becomes the result.
  std::function<Status(std::string_view chunk)> OnData;
};

// How a transfer failed, for ErrorKind::Network errors (kept in Error::Code). Nothing above
// the client sees a library's own codes; the untranslated text stays in Error::Message.
enum class NetFailure {
  Other = 0,
  Unreachable,      // name not resolved, no connection, or the deadline passed
  Refused,          // access denied by the server or a proxy
  NothingReceived,  // the server closed without sending anything
  ConnectionLost,   // the connection was reset or broke off while receiving
  Redirect,         // a redirect to a scheme we refuse, or too many of them
  Tls,              // TLS handshake or certificate check failed
  Incomplete,       // the body ended before its announced length
  Stalled,          // no byte arrived for the stall time-out
  TooLarge,         // the body passed the caller's size limit
  ProxyAuth,        // the proxy wants a user and password (407) it did not get
};

inline NetFailure netFailure(const Error& e) {
  return e.Kind == ErrorKind::Network ? static_cast<NetFailure>(e.Code) : NetFailure::Other;
}
inline Unexpected failNet(NetFailure why, std::string message) {
  return fail(ErrorKind::Network, std::move(message), static_cast<int>(why));
}

// One GET. Transport failures come back as ErrorKind::Network with a NetFailure in
// Error::Code; a cancelled token as ErrorKind::Cancelled. Errors returned by the handlers
// come back unchanged. Implementations are safe for concurrent calls.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual Status get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) = 0;
  // A GET of the rest of the file (HttpRange). A client that cannot ask for a range asks
  // for the whole file, which is an answer a server may give anyway: that is the default.
  // The libcurl client refuses an IfRange that holds anything but printable ASCII
  // (ErrorKind::InvalidInput) before it sends anything: it would go into the request's
  // header as it is.
  virtual Status getRange(const std::string& url, const HttpRange& range, const CancelToken& token,
                          const HttpHandlers& handlers) {
    (void)range;
    return get(url, token, handlers);
  }
};

struct HttpOptions {
  // A transfer that receives no body byte for this long after sending its request fails
  // with NetFailure::Stalled; one that gets no connection for this long, with Unreachable.
  std::chrono::milliseconds StallTimeout{std::chrono::minutes(2)};
  // Which proxy each request goes through, asked once per address (a redirect's target is
  // asked again). Null: libcurl's own choice from the variables http_proxy, https_proxy,
  // all_proxy and no_proxy. A request through a proxy that fails carries the proxy's shown
  // name in Error::Proxy, and its error text never holds the proxy's password.
  std::shared_ptr<ProxyResolver> Proxies = {};
};

// The libcurl client. Connections, DNS answers and TLS sessions are shared between calls.
std::unique_ptr<HttpClient> newCurlHttpClient(HttpOptions options = {});

// Convenience for small documents: the status and the whole body in memory. A body longer
// than maxBytes fails with NetFailure::TooLarge as soon as it passes the limit.
struct HttpBody {
  long Status = 0;
  std::string Body;
};
Expected<HttpBody> httpGetText(HttpClient& http, const std::string& url, const CancelToken& token,
                               size_t maxBytes);

// The message of a cancelled operation.
inline constexpr const char* kCancelledMessage = "Vorgang abgebrochen";

}  // namespace pultwacht
