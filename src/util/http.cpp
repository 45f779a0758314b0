#include "util/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stop_token>

#include <fmt/format.h>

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
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedState*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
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

struct Transfer {
  CURL* easy = nullptr;
  const HttpHandlers* handlers = nullptr;
  bool headSent = false;
  std::optional<Error> handlerError;

  Status sendHead() {
    if (headSent) return {};
    headSent = true;
    HttpHead head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.Status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      head.ContentLength = length;
    if (handlers->OnHead) return handlers->OnHead(head);
    return {};
  }
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  Status s = t->sendHead();
  if (s && t->handlers->OnData) s = t->handlers->OnData(std::string_view(data, n));
  if (!s) {
    t->handlerError = s.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

template <class T>
struct CurlPtr {
  T* p;
  void (*release)(T*);
  ~CurlPtr() {
    if (p) release(p);
  }
};

NetFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return NetFailure::Unreachable;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_LOGIN_DENIED:
      return NetFailure::Refused;
    case CURLE_GOT_NOTHING:
      return NetFailure::NothingReceived;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return NetFailure::ConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return NetFailure::Redirect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return NetFailure::Tls;
    case CURLE_PARTIAL_FILE:
      return NetFailure::Incomplete;
    default:
      return NetFailure::Other;
  }
}

Error networkError(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail && text != detail) text += fmt::format(": {}", detail);
  return Error{ErrorKind::Network, std::move(text), static_cast<int>(classify(code))};
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(options) {}
  Status get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) override;

 private:
  HttpOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> newCurlHttpClient(HttpOptions options) {
  return std::make_unique<CurlHttpClient>(options);
}

Status CurlHttpClient::get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) {
  if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);

  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  CurlPtr<CURL> easyGuard{easy, curl_easy_cleanup};
  CurlPtr<CURLM> multiGuard{multi, [](CURLM* m) { curl_multi_cleanup(m); }};
  if (!easy || !multi) return failNet(NetFailure::Other, "HTTP-Client kann nicht angelegt werden");

  Transfer t;
  t.easy = easy;
  t.handlers = &handlers;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, shared().handle());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  if (auto deadline = token.deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - CancelToken::Clock::now());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)));
  }

  curl_multi_add_handle(multi, easy);
  // Cancelling wakes the poll below at once, so a stalled connection is dropped immediately.
  std::stop_callback wake(token.stopToken(), [multi] { curl_multi_wakeup(multi); });

  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (token.cancelled()) break;
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi, easy);
      return failNet(NetFailure::Other, curl_multi_strerror(mc));
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (!done && running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (!done && running == 0) done = true;
  }
  curl_multi_remove_handle(multi, easy);

  if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
  if (t.handlerError) return fail(*t.handlerError);
  if (result != CURLE_OK) {
    Error e = networkError(result, errbuf);
    // A proxy that answers CONNECT with 403 refuses us; it is not an unreachable host.
    long connectCode = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode) == CURLE_OK && connectCode == 403)
      e.Kind = ErrorKind::Refused;
    return fail(std::move(e));
  }
  // A response without body bytes still owes its head to the caller.
  if (Status s = t.sendHead(); !s) return s;
  return {};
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
      return failNet(NetFailure::TooLarge, fmt::format("Antwort größer als {} Bytes", maxBytes));
    out.Body.append(chunk);
    return {};
  };
  if (Status s = http.get(url, token, h); !s) return fail(s.error());
  return out;
}

}  // namespace pultwacht
