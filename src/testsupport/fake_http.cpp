/*
 * Plays a download from memory: get records the address, picks its route, then calls OnHead once
 * and OnData chunk by chunk, and an error from either handler ends it at once. The lock covers
 * only the record and the lookup, so handlers run without it and may call back into this object.
 */
#include "testsupport/fake_http.h"

#include <algorithm>

namespace pultwacht::testkit {
namespace {

// The real client's words for the same endings, so messages read alike in tests.
Status stopped(const CancelToken& token) {
  // Cancelling wins when the token has also expired.
  if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
  if (token.expired()) return failNet(NetFailure::Unreachable, "Timeout was reached");
  return {};
}

}  // namespace

void FakeHttp::route(const std::string& url, FakeRoute answer) {
  // A running get shares ownership of its route, so replacing the route here does not pull the
  // body away from it.
  auto shared = std::make_shared<const FakeRoute>(std::move(answer));
  MutexLock lock(mu_);
  routes_[url] = std::move(shared);
}

void FakeHttp::routeBody(const std::string& url, std::string body) {
  FakeRoute r;
  // Must come before the move, which leaves body without its length.
  r.ContentLength = static_cast<int64_t>(body.size());
  r.Body = std::move(body);
  route(url, std::move(r));
}

std::vector<std::string> FakeHttp::requested() const {
  MutexLock lock(mu_);
  return requested_;
}

size_t FakeHttp::count(const std::string& url) const {
  MutexLock lock(mu_);
  return static_cast<size_t>(std::count(requested_.begin(), requested_.end(), url));
}

Status FakeHttp::get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) {
  std::shared_ptr<const FakeRoute> r;
  {
    MutexLock lock(mu_);
    requested_.push_back(url);
    auto it = routes_.find(url);
    if (it != routes_.end()) r = it->second;
  }
  // A token already stopped wins over a missing route, though the address has been recorded.
  if (Status s = stopped(token); !s) return s;
  if (!r) return failNet(NetFailure::Unreachable, "Could not resolve host: " + url);
  if (r->FailWith && !r->FailAfter) return fail(*r->FailWith);

  if (handlers.OnHead) {
    HttpHead head;
    head.Status = r->Status;
    head.ContentLength = r->ContentLength;
    if (Status s = handlers.OnHead(head); !s) return s;
  }
  // With a 10-byte body, a FailAfter of 4 delivers 4 bytes; one of 50 delivers all 10 and still
  // fails below.
  const size_t end = std::min(r->Body.size(), r->FailAfter.value_or(r->Body.size()));
  // At least 1, since a chunkSize of 0 would never advance the loop.
  const size_t step = std::max<size_t>(chunkSize, 1);
  for (size_t at = 0; at < end; at += step) {
    if (Status s = stopped(token); !s) return s;
    if (!handlers.OnData) continue;
    // A 40000-byte body in steps of 16384 arrives as 16384, 16384 and 7232 bytes. The view points
    // into the route's body, so a handler must copy what it wants to keep.
    std::string_view chunk(r->Body.data() + at, std::min(step, end - at));
    if (Status s = handlers.OnData(chunk); !s) return s;
  }
  if (r->FailAfter) {
    if (r->FailWith) return fail(*r->FailWith);
    return failNet(NetFailure::ConnectionLost, "Recv failure: Connection reset by peer");
  }
  return {};
}

}  // namespace pultwacht::testkit
