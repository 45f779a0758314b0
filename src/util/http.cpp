#include "util/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "util/http_curl.h"

namespace pultwacht {
namespace {

// Connections, DNS answers and TLS sessions are shared between all transfers, so a
// download after a check reuses the check's connection.
class SharedState {
 public:
  SharedState() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedState::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedState::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  CURLSH* handle() const { return share_; }

 private:
  // Called from inside libcurl: noexcept, so a failing lock (only a programming error can
  // make one fail) ends the program instead of unwinding through C frames.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) noexcept {
    static_cast<SharedState*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) noexcept {
    static_cast<SharedState*>(self)->mutexes_[index(data)].unlock();
  }
  static size_t index(curl_lock_data data) { return std::min<size_t>(static_cast<size_t>(data), kLocks - 1); }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST + 1;
  CURLSH* share_ = nullptr;
  std::mutex mutexes_[kLocks];
};

SharedState& shared() {
  // Never destroyed: background transfers may still run while the process ends.
  static SharedState* state = new SharedState();
  return *state;
}

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

// How a handler failed other than by returning an error.
enum class HandlerFault { None, OutOfMemory, Exception };

struct Transfer {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  bool headSent = false;
  std::optional<Error> handlerError;
  HandlerFault fault = HandlerFault::None;
  // What the exception said; a fixed buffer, because keeping it must not allocate.
  char faultText[160] = {0};
  // Body bytes libcurl has received (before decoding) and when the count last grew.
  curl_off_t received = 0;
  Clock::time_point lastByte = Clock::now();
  // Redirects followed by the client itself (each address gets its own proxy): a 3xx with
  // a Location is kept from the handlers and its body dropped; where it points is known
  // once the transfer is done.
  bool holdRedirects = false;
  bool redirecting = false;

  // Runs a handler. Whatever it throws is caught and remembered here, so no exception ever
  // unwinds through libcurl's C frames; false tells the caller to abort the transfer.
  template <class F>
  bool run(F&& handler) noexcept {
    try {
      Status s = handler();
      if (s) return true;
      handlerError.emplace(std::move(s).error());
    } catch (const std::bad_alloc&) {
      fault = HandlerFault::OutOfMemory;
    } catch (const std::exception& e) {
      fault = HandlerFault::Exception;
      std::strncpy(faultText, e.what(), sizeof faultText - 1);
    } catch (...) {
      fault = HandlerFault::Exception;
    }
    return false;
  }

  bool sendHead() noexcept {
    if (headSent) return true;
    headSent = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // Only a proxy asks for its own password; the answer is the proxy's, not the file's.
    if (status == 407)
      return run([] { return Status(failNet(NetFailure::ProxyAuth, "Proxy Authentication Required")); });
    if (holdRedirects && status >= 300 && status < 400) return holdRedirect(status);
    return passHead(status);
  }

  bool passHead(long status) noexcept {
    if (!handlers->OnHead) return true;
    return run([&] {
      HttpHead head;
      head.Status = status;
      curl_off_t length = -1;
      if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        head.ContentLength = length;
      head.ETag = headerValue("ETag");
      head.LastModified = headerValue("Last-Modified");
      head.ContentRange = headerValue("Content-Range");
      head.ContentEncoding = headerValue("Content-Encoding");
      return handlers->OnHead(head);
    });
  }

  // A 3xx without a Location is an answer like any other.
  bool holdRedirect(long status) noexcept {
    if (headerValue("Location").empty()) return passHead(status);
    redirecting = true;
    return true;
  }

  // The value of a header of the final response (redirects followed), or "" when it is
  // absent or longer than kMaxHeadValue.
  std::string headerValue(const char* name) const {
    struct curl_header* h = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h || !h->value) return {};
    const std::string_view value(h->value);
    if (value.size() > kMaxHeadValue) return {};
    return std::string(value);
  }

  // How the handlers failed, as get()'s result; nullopt when they did not.
  std::optional<Error> handlerFailure() {
    if (handlerError) return std::move(handlerError);
    switch (fault) {
      case HandlerFault::None:
        break;
      case HandlerFault::OutOfMemory:
        return Error{ErrorKind::Generic, "Nicht genug Arbeitsspeicher für die Übertragung.", 0};
      case HandlerFault::Exception:
        return Error{ErrorKind::Generic,
                     fmt::format("Interner Fehler bei der Übertragung ({}).",
                                 *faultText ? faultText : "unbekannte Ausnahme"),
                     0};
    }
    return std::nullopt;
  }
};

size_t onWrite(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  t->lastByte = Clock::now();
  if (!t->sendHead()) return CURL_WRITEFUNC_ERROR;
  if (t->redirecting) return n;  // a redirect's body: for nobody
  if (t->handlers->OnData && !t->run([&] { return t->handlers->OnData(std::string_view(data, n)); }))
    return CURL_WRITEFUNC_ERROR;
  return n;
}

// Notes body bytes as they arrive, also those a decoder has not turned into output yet.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  auto* t = static_cast<Transfer*>(user);
  if (received != t->received) {
    t->received = received;
    t->lastByte = Clock::now();
  }
  return 0;
}

// Whether the request has gone out. Before that, libcurl is still resolving, connecting or
// shaking hands, which CURLOPT_CONNECTTIMEOUT bounds and reports as unreachable; from then
// on, silence is the server's.
bool requestSent(CURL* easy) {
  long bytes = 0;
  return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

template <class T>
struct CurlPtr {
  T* p;
  void (*release)(T*);
  ~CurlPtr() {
    if (p) release(p);
  }
};

Error networkError(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail && text != detail) text += fmt::format(": {}", detail);
  return Error{ErrorKind::Network, std::move(text), static_cast<int>(classifyCurlCode(code))};
}

// Whether `value` may stand in a request header as it is: printable ASCII only, so it can
// neither end the header nor start another.
bool fitsInHeader(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// One transfer's libcurl handles and what they point at. Members go in reverse order, so the
// handles go before the header list and the texts that they point at.
struct Handles {
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  CurlPtr<curl_slist> Headers{nullptr, curl_slist_free_all};
  std::string RangeText;
  char ErrorText[CURL_ERROR_SIZE] = {0};
  CurlPtr<CURL> Easy{curl_easy_init(), curl_easy_cleanup};
  CurlPtr<CURLM> Multi{curl_multi_init(), [](CURLM* m) { curl_multi_cleanup(m); }};
};

// One request: its address, the range asked for (or null), and the proxy it goes through
// ("" direct; null: libcurl's own choice, following redirects by itself).
struct Request {
  const std::string* Url = nullptr;
  const HttpRange* Range = nullptr;
  const std::string* Proxy = nullptr;
};

// Sets the easy handle up for one GET of `url`: the schemes, redirects and codings it takes,
// the callbacks that feed `t`, the connect time-out, the range asked for and the token's
// deadline.
Status setUp(Handles& h, const Request& r, const CancelToken& token, std::chrono::milliseconds stallTimeout,
             Transfer& t) {
  CURL* easy = h.Easy.p;
  const std::string& url = *r.Url;
  const HttpRange* range = r.Range;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, shared().handle());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (r.Proxy) {
    // The empty proxy is a direct connection, whatever the variables say.
    curl_easy_setopt(easy, CURLOPT_PROXY, r.Proxy->c_str());
    t.holdRedirects = true;
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, h.ErrorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stallTimeout.count()));
  if (range) {
    h.RangeText = fmt::format("{}-", range->From);
    curl_easy_setopt(easy, CURLOPT_RANGE, h.RangeText.c_str());
    if (!range->IfRange.empty()) {
      h.Headers.p = curl_slist_append(nullptr, ("If-Range: " + range->IfRange).c_str());
      if (!h.Headers.p) return failNet(NetFailure::Other, "HTTP-Client kann nicht angelegt werden");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, h.Headers.p);
    }
  }
  if (auto deadline = token.deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - CancelToken::Clock::now());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)));
  }
  return {};
}

// How run() ended, when libcurl itself did not fail: with libcurl's result, or stalled. A
// cancelled token ends it too, with neither.
struct Ending {
  CURLcode Result = CURLE_OK;
  bool Stalled = false;
};

// Drives the transfer until libcurl is done with it, the token is cancelled, or no byte has
// come for the stall time-out. The stall clock starts when the request is out and restarts
// with every body byte; polls end no later than the moment it would run out, so a stall is
// noticed on time.
Expected<Ending> run(Handles& h, const CancelToken& token, std::chrono::milliseconds stallTimeout,
                     Transfer& t) {
  Ending end;
  bool waiting = false;  // the request is out; the stall clock runs
  while (!token.cancelled()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(h.Multi.p, &running);
    if (mc != CURLM_OK) return failNet(NetFailure::Other, curl_multi_strerror(mc));
    bool done = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.Multi.p, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        end.Result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;

    if (!waiting && requestSent(h.Easy.p)) {
      waiting = true;
      t.lastByte = Clock::now();
    }
    std::chrono::milliseconds wait(1000);
    if (waiting) {
      auto idle = Clock::now() - t.lastByte;
      if (idle >= stallTimeout) {
        end.Stalled = true;
        break;
      }
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(stallTimeout - idle));
    }
    curl_multi_poll(h.Multi.p, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  return end;
}

// libcurl's failing result as the caller's error, sharpened by what the transfer got as far
// as: a redirect answered, a proxy's refusal.
Error curlFailure(const Handles& h, CURLcode result) {
  Error e = networkError(result, h.ErrorText);
  // A Location this libcurl cannot parse fails the follow-up as a malformed address; after
  // an answered 3xx that address came from the server, so the redirect is what failed.
  long status = 0;
  if (result == CURLE_URL_MALFORMAT &&
      curl_easy_getinfo(h.Easy.p, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 300 &&
      status < 400)
    e.Code = static_cast<int>(NetFailure::Redirect);
  // A proxy that answers CONNECT with 403 refuses us; it is not an unreachable host. One
  // that answers 407 wants a password.
  long connectCode = 0;
  if (curl_easy_getinfo(h.Easy.p, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK) {
    if (connectCode == 403) e.Kind = ErrorKind::Refused;
    if (connectCode == 407) e.Code = static_cast<int>(NetFailure::ProxyAuth);
  }
  return e;
}

// What a finished transfer comes to, the first that applies: the cancel, a handler's own
// failure, silence, libcurl's failure; else success, once a response without body bytes
// has handed its head to the caller too.
Status outcome(const Handles& h, const Ending& end, const CancelToken& token,
               std::chrono::milliseconds stallTimeout, Transfer& t) {
  if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
  if (std::optional<Error> e = t.handlerFailure()) return fail(std::move(*e));
  if (end.Stalled)
    return failNet(NetFailure::Stalled,
                   fmt::format("Seit {} ms kommen keine Daten an", stallTimeout.count()));
  if (end.Result != CURLE_OK) return fail(curlFailure(h, end.Result));
  if (!t.sendHead()) return fail(*t.handlerFailure());
  return {};
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(options) {}
  Status get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) override {
    return transfer(url, nullptr, token, handlers);
  }
  Status getRange(const std::string& url, const HttpRange& range, const CancelToken& token,
                  const HttpHandlers& handlers) override {
    if (range.From < 0 || !fitsInHeader(range.IfRange) || range.IfRange.size() > kMaxHeadValue)
      return fail(ErrorKind::InvalidInput, "Ungültige Angaben zum Fortsetzen des Downloads");
    return transfer(url, &range, token, handlers);
  }

 private:
  Status transfer(const std::string& url, const HttpRange* range, const CancelToken& token,
                  const HttpHandlers& handlers);
  // One request, without following redirects when it names a proxy: a redirect's target
  // comes back in `redirectTo`.
  Status transferOnce(const Request& r, const CancelToken& token, const HttpHandlers& handlers,
                      std::string& redirectTo);

  HttpOptions options_;
};

}  // namespace

// Every libcurl result a transfer can end with is sorted here, and nowhere else.
NetFailure classifyCurlCode(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // the token's deadline or the connect time-out
    case CURLE_PROXY:               // the proxy's handshake failed
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_INTERFACE_FAILED:
    case CURLE_NO_CONNECTION_AVAILABLE:
      return NetFailure::Unreachable;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return NetFailure::Refused;
    case CURLE_GOT_NOTHING:
      return NetFailure::NothingReceived;
    // A reset by the peer ends as CURLE_RECV_ERROR ("Connection reset by peer"), like any
    // other failing read once the connection stood.
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return NetFailure::ConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // a scheme other than http and https, also on redirects
      return NetFailure::Redirect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return NetFailure::Tls;
    case CURLE_PARTIAL_FILE:
      return NetFailure::Incomplete;
    case CURLE_FILESIZE_EXCEEDED:
      return NetFailure::TooLarge;
    default:
      // Malformed addresses, odd server replies, bad content encodings, out of memory and
      // the codes of protocols we never speak.
      return NetFailure::Other;
  }
}

std::unique_ptr<HttpClient> newCurlHttpClient(HttpOptions options) {
  return std::make_unique<CurlHttpClient>(options);
}

Status CurlHttpClient::transfer(const std::string& url, const HttpRange* range, const CancelToken& token,
                                const HttpHandlers& handlers) {
  std::string redirectTo;
  if (!options_.Proxies) return transferOnce(Request{&url, range, nullptr}, token, handlers, redirectTo);
  // Each address of a redirect chain may have a proxy of its own (a PAC file's choice), so
  // the client follows them itself, as libcurl would: at most kMaxRedirects, http and https.
  std::string address = url;
  for (long hops = 0;; ++hops) {
    const std::string proxy = options_.Proxies->proxyFor(address);
    Status s = transferOnce(Request{&address, range, &proxy}, token, handlers, redirectTo);
    if (!s) {
      Error e = std::move(s).error();
      if (!proxy.empty() && (e.Kind == ErrorKind::Network || e.Kind == ErrorKind::Refused)) {
        e.Proxy = proxyShownName(proxy);
        e.Message = withoutProxySecrets(std::move(e.Message), proxy);
      }
      return fail(std::move(e));
    }
    if (redirectTo.empty()) return s;
    if (hops == kMaxRedirects)
      return failNet(NetFailure::Redirect, fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
    if (!isWebAddress(redirectTo)) return failNet(NetFailure::Redirect, "Redirect to an unsupported scheme");
    address = std::exchange(redirectTo, {});
  }
}

Status CurlHttpClient::transferOnce(const Request& r, const CancelToken& token, const HttpHandlers& handlers,
                                    std::string& redirectTo) {
  if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
  Handles h;
  if (!h.Easy.p || !h.Multi.p) return failNet(NetFailure::Other, "HTTP-Client kann nicht angelegt werden");
  Transfer t;
  t.easy = h.Easy.p;
  t.handlers = &handlers;
  const auto stallTimeout = std::max(options_.StallTimeout, std::chrono::milliseconds(1));
  if (Status ready = setUp(h, r, token, stallTimeout, t); !ready) return ready;

  curl_multi_add_handle(h.Multi.p, h.Easy.p);
  // Cancelling wakes the poll in run() at once, so a stalled connection is dropped immediately.
  std::stop_callback wake(token.stopToken(), [multi = h.Multi.p] { curl_multi_wakeup(multi); });
  Expected<Ending> ended = run(h, token, stallTimeout, t);
  curl_multi_remove_handle(h.Multi.p, h.Easy.p);
  if (!ended) return fail(ended.error());
  Status s = outcome(h, *ended, token, options_.StallTimeout, t);
  if (!s || !t.redirecting) return s;
  // A Location that cannot be made an address fails as a redirect, as libcurl's own
  // following does.
  const char* target = nullptr;
  if (curl_easy_getinfo(h.Easy.p, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target || !*target)
    return failNet(NetFailure::Redirect, "Unusable redirect target");
  redirectTo = target;
  return s;
}

Expected<HttpBody> httpGetText(HttpClient& http, const std::string& url, const CancelToken& token,
                               size_t maxBytes) {
  HttpBody out;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& head) -> Status {
    out.Status = head.Status;
    return {};
  };
  h.OnData = [&](std::string_view chunk) -> Status {
    if (chunk.size() > maxBytes - out.Body.size())
      return failNet(NetFailure::TooLarge, fmt::format("Die Antwort ist größer als {} Bytes.", maxBytes));
    out.Body.append(chunk);
    return {};
  };
  if (Status s = http.get(url, token, h); !s) return fail(s.error());
  return out;
}

}  // namespace pultwacht
