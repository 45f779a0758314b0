/*
 * Checks the HTTP client from the outside: a fixture starts a fake vendor site and a client for
 * each test, the test plants a fault through the site's /_fault address, sends a GET and looks at
 * the head, the body or the NetFailure that comes back. The order matters, since the fault has to
 * be in place before the request it is meant for, and loops over several faults clear the previous
 * one first. Tests of proxies and of the stall time-out build their own client, because those
 * options are fixed when it is created. The sorting of libcurl's codes and the in-memory FakeHttp
 * are tested without the site.
 */
#include "util/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <stdexcept>
#include <thread>

#include "testsupport/fake_http.h"
#include "testsupport/fake_vendor.h"
#include "util/http_curl.h"
#include "util/mutex.h"

namespace pultwacht {

// Names instead of bytes in failure messages.
void PrintTo(NetFailure f, std::ostream* os) {
  // Indexed by the enum's numeric value, so the order must match NetFailure exactly: Stalled is 8
  // and finds names[8]. A kind inserted in the middle of the enum needs its name at the same place
  // here, or later kinds print a wrong name.
  static const char* const names[] = {"Other",          "Unreachable", "Refused",  "NothingReceived",
                                      "ConnectionLost", "Redirect",    "Tls",      "Incomplete",
                                      "Stalled",        "TooLarge",    "ProxyAuth"};
  // NetFailure is cast from Error::Code, which can hold any int. A negative one becomes a huge
  // size_t here, so the single upper bound below catches both ends and prints "?".
  auto i = static_cast<size_t>(f);
  *os << (i < std::size(names) ? names[i] : "?");
}

namespace {

using testkit::FakeVendor;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a site
    // that is not there.
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
  }
  // Declared before the client, so it is destroyed after it: the site outlives the client that
  // holds connections to it.
  FakeVendor vendor;
  std::unique_ptr<HttpClient> http = newCurlHttpClient();
  Status httpGet(const std::string& url, const CancelToken& token, const HttpHandlers& h) {
    return http->get(url, token, h);
  }
  // Hides the free function of the same name inside the tests. A test with a client of its own
  // must therefore write pultwacht::httpGetText; the plain name would use the fixture's client.
  // The limit of 1 MiB is far above the bodies expected here, so TooLarge does not get in the way.
  Expected<HttpBody> httpGetText(const std::string& url, const CancelToken& token) {
    return pultwacht::httpGetText(*http, url, token, size_t{1} << 20);
  }
  const std::string page = "/de/downloads/produkt/grandma3/";
};

// The announced length is compared with the sum of the chunks, not with a fixed number, so the
// page may change its size without breaking the test. A response without a length would leave -1
// and fail.
TEST_F(HttpTest, FetchesAPageWithStatusAndLength) {
  HttpHead head;
  size_t bytes = 0;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& hd) -> Status {
    head = hd;
    return {};
  };
  h.OnData = [&](std::string_view chunk) -> Status {
    bytes += chunk.size();
    return {};
  };
  ASSERT_TRUE(httpGet(vendor.baseUrl() + page, CancelToken(), h));
  EXPECT_EQ(head.Status, 200);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(head.ContentLength, static_cast<int64_t>(bytes));
}

// What one GET brought: the head and the body.
struct Fetched {
  // Status stays 0 until OnHead has run, which lets a test tell "no response at all" from any real
  // status.
  HttpHead Head;
  std::string Body;
};
// The handlers keep a reference to the result, so it must outlive the transfer. The body is
// appended to, never cleared: each request needs a fresh Fetched, or two bodies run together.
HttpHandlers collect(Fetched& into) {
  HttpHandlers h;
  h.OnHead = [&into](const HttpHead& hd) -> Status {
    into.Head = hd;
    return {};
  };
  h.OnData = [&into](std::string_view chunk) -> Status {
    into.Body.append(chunk);
    return {};
  };
  return h;
}

// Fetches the file once in full and uses that answer as the yardstick for the ranges: its
// validators become the conditions, and its bytes are what each part must match.
TEST_F(HttpTest, ARangeRequestSendsRangeAndIfRangeAndTheHeadCarriesValidatorsAndTheRange) {
  const std::string url = vendor.baseUrl() + "/fileadmin/doc.pdf";
  Fetched whole;
  ASSERT_TRUE(httpGet(url, CancelToken(), collect(whole)));
  ASSERT_EQ(whole.Head.Status, 200);
  ASSERT_FALSE(whole.Head.ETag.empty());
  // A weak entity tag begins with W/ and HTTP does not allow it in If-Range. The leading quote
  // shows that this one is strong and can serve as a condition below.
  EXPECT_EQ(whole.Head.ETag.front(), '"') << whole.Head.ETag;
  EXPECT_EQ(whole.Head.LastModified, "Tue, 14 Nov 2023 12:00:00 GMT");
  EXPECT_EQ(whole.Head.ContentRange, "");
  const int64_t size = static_cast<int64_t>(whole.Body.size());

  struct Case {
    const char* what;
    std::string ifRange;
    long status;
    int64_t from;  // where the body starts in the file
  };
  // All four ask for the bytes from 1000 on. A condition that holds, or none at all, gives 206 and
  // the body starts at 1000; a tag that names another file gives 200 and the whole file, so the
  // body starts at 0.
  const Case cases[] = {
      {"the tag holds", whole.Head.ETag, 206, 1000},
      {"the date holds", whole.Head.LastModified, 206, 1000},
      {"another tag", "\"anders\"", 200, 0},
      {"no condition", "", 206, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fetched part;
    ASSERT_TRUE(http->getRange(url, HttpRange{1000, c.ifRange}, CancelToken(), collect(part)));
    EXPECT_EQ(part.Head.Status, c.status);
    // Compared as a bool, so a mismatch does not print two whole binary bodies.
    EXPECT_TRUE(part.Body == whole.Body.substr(static_cast<size_t>(c.from)));
    // The length in the head is that of this body, not of the file: size - 1000 for a 206, the
    // full size for a 200.
    EXPECT_EQ(part.Head.ContentLength, size - c.from);
    // The last position in Content-Range is inclusive, hence size - 1. A file of 5000 bytes would
    // give "bytes 1000-4999/5000".
    EXPECT_EQ(part.Head.ContentRange,
              c.status == 206 ? "bytes 1000-" + std::to_string(size - 1) + "/" + std::to_string(size) : "");
    EXPECT_EQ(part.Head.ETag, whole.Head.ETag);
  }

  Fetched past;
  // From equal to the size is the first offset with no byte behind it. The call itself still
  // succeeds, because a 416 is an answer like any other; the caller has to look at the status, and
  // the range then tells the file's size.
  ASSERT_TRUE(http->getRange(url, HttpRange{size, whole.Head.ETag}, CancelToken(), collect(past)));
  EXPECT_EQ(past.Head.Status, 416);
  EXPECT_EQ(past.Head.ContentRange, "bytes */" + std::to_string(size));
}

TEST_F(HttpTest, AConditionThatWouldBreakTheHeaderIsNeverSent) {
  // Starts the site's counters afresh, so that the check at the end speaks only of the requests
  // made here.
  vendor.get("/_stats?reset=1");
  // A line break would end the header and begin another one, a lone line feed included. The third
  // value holds the two UTF-8 bytes of an umlaut, which are not printable ASCII, and the last is
  // one character longer than kMaxHeadValue.
  for (const std::string& bad : {std::string("\"a\"\r\nX-Evil: 1"), std::string("\"a\"\n"),
                                 std::string("\"\xc3\xa4\""), std::string(kMaxHeadValue + 1, 'a')}) {
    Fetched none;
    Status s = http->getRange(vendor.baseUrl() + "/fileadmin/doc.pdf", HttpRange{10, bad}, CancelToken(),
                              collect(none));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    // Still the default: OnHead was never called.
    EXPECT_EQ(none.Head.Status, 0);
  }
  Fetched negative;
  EXPECT_FALSE(http->getRange(vendor.baseUrl() + "/fileadmin/doc.pdf", HttpRange{-1, ""}, CancelToken(),
                              collect(negative)));
  EXPECT_NE(vendor.get("/_stats").find("\"direct\": 0"), std::string::npos) << "nothing reached the site";
}

TEST_F(HttpTest, HandlerErrorsAbortAndComeBackUnchanged) {
  HttpHandlers h;
  h.OnHead = [](const HttpHead&) -> Status { return fail(ErrorKind::HttpStatus, "nein", 1); };
  auto s = httpGet(vendor.baseUrl() + page, CancelToken(), h);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "nein");

  HttpHandlers d;
  // OnHead is left empty here. The client has to skip a missing handler: calling an empty
  // std::function throws, and the result would then be Generic instead of the FileSystem error
  // expected below.
  d.OnData = [](std::string_view) -> Status { return fail(ErrorKind::FileSystem, "voll", 28); };
  s = httpGet(vendor.baseUrl() + page, CancelToken(), d);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
}

// With no body there is no first chunk that could prompt the head, so the client must still hand
// it over when the transfer ends. A 404 is a successful transfer; only the status tells.
TEST_F(HttpTest, EmptyBodyStillDeliversTheHead) {
  vendor.get("/_fault?name=PAGE&kind=status&arg=404");
  long status = 0;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& hd) -> Status {
    status = hd.Status;
    return {};
  };
  ASSERT_TRUE(httpGet(vendor.baseUrl() + page, CancelToken(), h));
  EXPECT_EQ(status, 404);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreFetched) {
  // Each address is tried twice, given directly and as a redirect's target. The direct request
  // reports Redirect as well, though nothing redirected it: that kind covers any refusal of a
  // scheme.
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1:1/x"}) {
    auto direct = httpGetText(target, CancelToken());
    ASSERT_FALSE(direct) << target;
    EXPECT_EQ(netFailure(direct.error()), NetFailure::Redirect) << target;

    vendor.get("/_fault?name=PAGE&kind=redirect&to=" + target);
    auto redirected = httpGetText(vendor.baseUrl() + page, CancelToken());
    ASSERT_FALSE(redirected) << target;
    EXPECT_EQ(redirected.error().Kind, ErrorKind::Network);
    EXPECT_EQ(netFailure(redirected.error()), NetFailure::Redirect) << redirected.error().Message;
  }
}

TEST_F(HttpTest, CancellingAbortsAStalledTransferAtOnce) {
  vendor.get("/_fault?name=PAGE&kind=stall&arg=10");
  CancelSource source;
  // The thread uses the source by reference, so it has to end before the source goes out of scope.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = httpGetText(vendor.baseUrl() + page, CancelToken(source.get_token()));
  auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT: a failing one returns from the test at once, and destroying a
  // thread that is still joinable ends the whole program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Cancelled);
  // Well under libcurl's one-second idle progress interval: the cancel woke the transfer.
  EXPECT_LT(took, std::chrono::milliseconds(900));
}

// The page would answer normally, so Cancelled can come only from the token, which was stopped
// before the call began.
TEST_F(HttpTest, AlreadyCancelledTokenFetchesNothing) {
  CancelSource source;
  source.request_stop();
  auto r = httpGetText(vendor.baseUrl() + page, CancelToken(source.get_token()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Cancelled);
}

TEST_F(HttpTest, TransportFailuresGetTheirKind) {
  const std::string url = vendor.baseUrl() + page;
  // The redirect to itself ends only because the number of redirects is limited. The last case
  // does not involve the site at all; its address is a loopback port without a listener.
  struct Case {
    const char* what;
    std::string fault;  // set on the page before the request; empty for none
    std::string url;
    NetFailure want;
  } cases[] = {
      {"closed without a byte", "kind=drop", url, NetFailure::NothingReceived},
      {"body cut short", "kind=truncate&arg=100", url, NetFailure::Incomplete},
      {"redirect to a file", "kind=redirect&to=file:///etc/passwd", url, NetFailure::Redirect},
      {"redirect to itself", "kind=redirect&to=" + url, url, NetFailure::Redirect},
      {"nobody listening", "", "http://127.0.0.1:1/", NetFailure::Unreachable},
  };
  for (const Case& c : cases) {
    // Clears the fault of the case before, which could otherwise still act on this one.
    vendor.get("/_fault?reset=1");
    if (!c.fault.empty()) vendor.get("/_fault?name=PAGE&" + c.fault);
    // The deadline keeps a hanging case from blocking the run. If it passes, the error is
    // Unreachable, so in every case but the last it also shows up as a wrong kind.
    auto r = httpGetText(c.url, CancelToken().withTimeout(std::chrono::seconds(20)));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Kind, ErrorKind::Network) << c.what;
    EXPECT_EQ(netFailure(r.error()), c.want) << c.what << ": " << r.error().Message;
  }
}

// A stand-in for the system's proxy settings: a proxy per host ("" direct), and every address
// it was asked about.
class StandInProxies final : public ProxyResolver {
 public:
  explicit StandInProxies(std::map<std::string, std::string> byHost) : byHost_(std::move(byHost)) {}
  // Notes the address before looking up its host, so addresses with no entry are recorded too. An
  // unknown host and one mapped to "" both mean a direct connection. The lock is needed because a
  // client may be used from several threads at once.
  std::string proxyFor(const std::string& url) override {
    MutexLock lock(mu_);
    asked_.push_back(url);
    auto it = byHost_.find(hostOfUrl(url));
    return it == byHost_.end() ? std::string() : it->second;
  }
  // Returns a copy made under the lock, so the caller can compare it while requests go on.
  std::vector<std::string> asked() {
    MutexLock lock(mu_);
    return asked_;
  }

 private:
  // Never changes after construction, so unlike the list of addresses it needs no guard.
  const std::map<std::string, std::string> byHost_;
  Mutex mu_;
  std::vector<std::string> asked_ GUARDED_BY(mu_);
};

// A loopback port nobody listens on: the proxy that is down.
const std::string kDeadProxy = "127.0.0.1:1";

TEST_F(HttpTest, EachAddressGoesThroughTheProxyChosenForIt) {
  // The page itself is reachable directly; only the proxy the resolver names can make it fail.
  const std::string url = vendor.baseUrl() + page;
  struct Case {
    const char* what;
    std::string proxy;
    bool ok;
    std::string shown;
  } cases[] = {
      {"direct", "", true, ""},
      {"a proxy that is down", "http://" + kDeadProxy, false, kDeadProxy},
      {"a proxy with a password", "http://anna:Geheim42@" + kDeadProxy, false, kDeadProxy},
  };
  for (const Case& c : cases) {
    auto proxies =
        std::make_shared<StandInProxies>(std::map<std::string, std::string>{{"127.0.0.1", c.proxy}});
    auto client = newCurlHttpClient(HttpOptions{.Proxies = proxies});
    auto r =
        pultwacht::httpGetText(*client, url, CancelToken().withTimeout(std::chrono::seconds(20)), 1 << 20);
    // Exactly one question per request, with the full address and not just its host.
    EXPECT_EQ(proxies->asked(), std::vector<std::string>{url}) << c.what;
    ASSERT_EQ(bool(r), c.ok) << c.what << ": " << (r ? "" : r.error().Message);
    // A successful result holds no error, so the checks below apply to failures only.
    if (c.ok) continue;
    EXPECT_EQ(netFailure(r.error()), NetFailure::Unreachable) << c.what;
    EXPECT_EQ(r.error().Proxy, c.shown) << c.what;
    EXPECT_EQ(r.error().Message.find("Geheim42"), std::string::npos) << r.error().Message;
  }
}

TEST_F(HttpTest, ARedirectsTargetGetsItsOwnProxy) {
  // "localhost" names the same site under another host: the proxy for it is down, so only a
  // client that asks again for the target fails there.
  const std::string target =
      "http://localhost:" + std::to_string(vendor.port()) + "/de/downloads/produkt/grandma3/";
  // The redirect is served once only. A client that wrongly kept the first proxy choice would then
  // get the page from localhost and succeed, and the test would notice.
  vendor.get("/_fault?name=PAGE&kind=redirect&to=" + target + "&times=1");
  auto proxies = std::make_shared<StandInProxies>(
      std::map<std::string, std::string>{{"127.0.0.1", ""}, {"localhost", "http://" + kDeadProxy}});
  auto client = newCurlHttpClient(HttpOptions{.Proxies = proxies});
  auto r = pultwacht::httpGetText(*client, vendor.baseUrl() + page, CancelToken(), 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Proxy, kDeadProxy);
  // The order counts as well: first the address asked for, then the redirect's target.
  EXPECT_EQ(proxies->asked(), (std::vector<std::string>{vendor.baseUrl() + page, target}));
}

// Repeats the redirect checks with a resolver set, where the proxy has to be chosen anew at each
// hop. The client must still refuse other schemes and stop a loop.
TEST_F(HttpTest, RedirectsFollowedByTheClientKeepTheirLimits) {
  const std::string url = vendor.baseUrl() + page;
  // The empty map makes every address direct, so the outcomes depend on the redirects and not on a
  // proxy.
  auto client = newCurlHttpClient(
      HttpOptions{.Proxies = std::make_shared<StandInProxies>(std::map<std::string, std::string>{})});
  // The 407 comes from the page itself with no proxy in between; the status alone is enough for
  // ProxyAuth.
  const std::pair<std::string, NetFailure> cases[] = {
      {"kind=redirect&to=file:///etc/passwd", NetFailure::Redirect},
      {"kind=redirect&to=" + url, NetFailure::Redirect},
      {"kind=status&arg=407", NetFailure::ProxyAuth},
  };
  for (const auto& [fault, want] : cases) {
    vendor.get("/_fault?reset=1");
    vendor.get("/_fault?name=PAGE&" + fault);
    auto r =
        pultwacht::httpGetText(*client, url, CancelToken().withTimeout(std::chrono::seconds(20)), 1 << 20);
    ASSERT_FALSE(r) << fault;
    EXPECT_EQ(netFailure(r.error()), want) << fault << ": " << r.error().Message;
  }
  vendor.get("/_fault?reset=1");
  // Three redirects to the same address, then the page itself. The limit must count hops: refusing
  // an address merely because it was seen before would fail here.
  vendor.get("/_fault?name=PAGE&kind=redirect&to=" + url + "&times=3");
  auto followed = pultwacht::httpGetText(*client, url, CancelToken(), 1 << 20);
  ASSERT_TRUE(followed) << followed.error().Message;
  EXPECT_EQ(followed->Status, 200);
  EXPECT_FALSE(followed->Body.empty());
}

// The codes no transfer against the fake site can produce (it speaks no TLS and never resets
// a connection), sorted by the same single table.
TEST(CurlCodes, FailuresOfTheConnectionAndOfTlsHaveTheirKinds) {
  // The table sees nothing but the code. A time-out is therefore Unreachable here, and Stalled has
  // to be found by other means. An abort by a callback says nothing about the network, so it stays
  // Other.
  struct Case {
    CURLcode code;
    NetFailure want;
  } cases[] = {
      {CURLE_RECV_ERROR, NetFailure::ConnectionLost},  // also "Connection reset by peer"
      {CURLE_SEND_ERROR, NetFailure::ConnectionLost},
      {CURLE_HTTP2_STREAM, NetFailure::ConnectionLost},
      {CURLE_PEER_FAILED_VERIFICATION, NetFailure::Tls},
      {CURLE_SSL_CACERT_BADFILE, NetFailure::Tls},
      {CURLE_SSL_CERTPROBLEM, NetFailure::Tls},
      {CURLE_SSL_CLIENTCERT, NetFailure::Tls},
      {CURLE_COULDNT_RESOLVE_HOST, NetFailure::Unreachable},
      {CURLE_OPERATION_TIMEDOUT, NetFailure::Unreachable},
      {CURLE_REMOTE_ACCESS_DENIED, NetFailure::Refused},
      {CURLE_FILESIZE_EXCEEDED, NetFailure::TooLarge},
      {CURLE_WEIRD_SERVER_REPLY, NetFailure::Other},
      {CURLE_BAD_CONTENT_ENCODING, NetFailure::Other},
      {CURLE_ABORTED_BY_CALLBACK, NetFailure::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyCurlCode(c.code), c.want) << curl_easy_strerror(c.code);
}

TEST_F(HttpTest, ASilentServerFailsAsStalledAfterTheStallTimeOut) {
  vendor.get("/_fault?name=PAGE&kind=stall&arg=100");
  // The first member of HttpOptions is the stall time-out, so this sets 300 ms and leaves the
  // proxies null. A deadline that ended the transfer would give Unreachable, which keeps the two
  // apart.
  auto quick = newCurlHttpClient(HttpOptions{std::chrono::milliseconds(300)});
  // The deadline only keeps a broken stall check from hanging the test; it must not be
  // what ends the transfer.
  auto r = pultwacht::httpGetText(*quick, vendor.baseUrl() + page,
                                  CancelToken().withTimeout(std::chrono::seconds(5)), size_t{1} << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Network);
  EXPECT_EQ(netFailure(r.error()), NetFailure::Stalled) << r.error().Message;
}

TEST_F(HttpTest, ASlowButSteadyTransferIsNoStall) {
  // 300 KiB at 300 kB/s: about a second in all, a piece every 50 ms.
  const std::string name = "grandMA3_stick_v2.2.1.1.zip";
  // The transfer lasts over three times the 300 ms stall time-out, but the gap between two pieces
  // is only a sixth of it. It passes only if the clock starts again with each piece that arrives.
  vendor.get("/_fault?name=" + name + "&kind=slow&arg=300000");
  auto quick = newCurlHttpClient(HttpOptions{std::chrono::milliseconds(300)});
  auto r = pultwacht::httpGetText(*quick, vendor.baseUrl() + "/fileadmin/x/" + name,
                                  CancelToken().withTimeout(std::chrono::seconds(20)), size_t{1} << 20);
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Status, 200);
  // 300 * 1024 bytes: the whole file arrived, not just a part of it.
  EXPECT_EQ(r->Body.size(), 307200u);
}

TEST_F(HttpTest, ExceptionsFromHandlersComeBackAsErrors) {
  // Covers three ways of catching: bad_alloc has a message of its own, other standard exceptions
  // put their what() in brackets, and a thrown int, which has no what(), is reported as unknown.
  struct Case {
    const char* what;
    std::function<void()> inHead, inData;  // throws; empty for none
    std::string message;
  } cases[] = {
      {"out of memory in the body", nullptr, [] { throw std::bad_alloc(); },
       "Nicht genug Arbeitsspeicher für die Übertragung."},
      {"out of memory in the head", [] { throw std::bad_alloc(); }, nullptr,
       "Nicht genug Arbeitsspeicher für die Übertragung."},
      {"a standard exception", nullptr, [] { throw std::runtime_error("kaputt"); },
       "Interner Fehler bei der Übertragung (kaputt)."},
      {"anything else", nullptr, [] { throw 42; },
       "Interner Fehler bei der Übertragung (unbekannte Ausnahme)."},
  };
  for (const Case& c : cases) {
    HttpHandlers h;
    h.OnHead = [&](const HttpHead&) -> Status {
      // An empty function marks the handler that should not throw in this case; calling it would
      // throw bad_function_call and spoil the expected message.
      if (c.inHead) c.inHead();
      return {};
    };
    h.OnData = [&](std::string_view) -> Status {
      if (c.inData) c.inData();
      return {};
    };
    Status s = httpGet(vendor.baseUrl() + page, CancelToken(), h);
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error().Kind, ErrorKind::Generic) << c.what;
    EXPECT_EQ(s.error().Message, c.message) << c.what;
  }
  // A head thrown from after the transfer (an empty body) is caught the same way.
  vendor.get("/_fault?name=PAGE&kind=status&arg=204");
  HttpHandlers h;
  h.OnHead = [](const HttpHead&) -> Status { throw std::bad_alloc(); };
  Status s = httpGet(vendor.baseUrl() + page, CancelToken(), h);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "Nicht genug Arbeitsspeicher für die Übertragung.");
}

TEST(FakeHttp, AnswersFromItsRoutesInChunksAndRecordsEveryRequest) {
  testkit::FakeHttp fake;
  // Ten characters in chunks of four arrive as 4, 4 and 2, as checked below.
  fake.chunkSize = 4;
  fake.routeBody("http://a.test/page", "0123456789");
  testkit::FakeRoute cut;
  cut.Body = "abcdefgh";
  cut.ContentLength = 8;
  // Breaks off after five of the eight announced bytes. The head has already gone out with length
  // 8, and the chunks are "abcd" and then only "e".
  cut.FailAfter = 5;
  fake.route("http://a.test/cut", cut);
  testkit::FakeRoute refused;
  refused.FailWith = Error{ErrorKind::Network, "Access denied", static_cast<int>(NetFailure::Refused)};
  fake.route("http://a.test/refused", refused);

  // Hides the collect() above. It keeps the chunks apart, since their borders are what is tested,
  // and copies each one because a string_view does not own its bytes. All its state is local to
  // the call, so the threads below can share it.
  auto collect = [&](const std::string& url, const CancelToken& token) {
    struct Got {
      Status result;
      HttpHead head;
      std::vector<std::string> chunks;
    } got;
    HttpHandlers h;
    h.OnHead = [&](const HttpHead& head) -> Status {
      got.head = head;
      return {};
    };
    h.OnData = [&](std::string_view chunk) -> Status {
      got.chunks.emplace_back(chunk);
      return {};
    };
    got.result = fake.get(url, token, h);
    return got;
  };

  auto whole = collect("http://a.test/page", CancelToken());
  ASSERT_TRUE(whole.result);
  EXPECT_EQ(whole.head.Status, 200);
  EXPECT_EQ(whole.head.ContentLength, 10);
  EXPECT_EQ(whole.chunks, (std::vector<std::string>{"0123", "4567", "89"}));

  auto broken = collect("http://a.test/cut", CancelToken());
  ASSERT_FALSE(broken.result);
  // The route names no error of its own, so this is the fake's default for a body that breaks off.
  EXPECT_EQ(netFailure(broken.result.error()), NetFailure::ConnectionLost);
  EXPECT_EQ(broken.head.ContentLength, 8);
  EXPECT_EQ(broken.chunks, (std::vector<std::string>{"abcd", "e"}));

  auto denied = collect("http://a.test/refused", CancelToken());
  ASSERT_FALSE(denied.result);
  EXPECT_EQ(netFailure(denied.result.error()), NetFailure::Refused);
  EXPECT_EQ(denied.head.Status, 0) << "an error without FailAfter comes before the head";

  auto unknown = collect("http://a.test/none", CancelToken());
  ASSERT_FALSE(unknown.result);
  EXPECT_EQ(netFailure(unknown.result.error()), NetFailure::Unreachable);

  CancelSource source;
  source.request_stop();
  auto cancelled = collect("http://a.test/page", CancelToken(source.get_token()));
  ASSERT_FALSE(cancelled.result);
  EXPECT_EQ(cancelled.result.error().Kind, ErrorKind::Cancelled);
  EXPECT_TRUE(cancelled.chunks.empty());

  // Requests from several threads are all recorded.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // No expectations inside the threads; the counts are checked after all of them have been
      // joined.
      for (int k = 0; k < 50; ++k) (void)collect("http://a.test/page", CancelToken());
    });
  for (auto& t : threads) t.join();
  // The first fetch, the cancelled one and 4 * 50 from the threads: a request counts even when its
  // token was already cancelled.
  EXPECT_EQ(fake.count("http://a.test/page"), 1u + 1u + 200u);
  EXPECT_EQ(fake.requested().at(1), "http://a.test/cut");
  // The five are page, cut, refused, none and the cancelled page. They ran one after another
  // before the threads started, which is why index 1 above is certain to be the cut route.
  EXPECT_EQ(fake.requested().size(), 5u + 200u);
}

}  // namespace
}  // namespace pultwacht
