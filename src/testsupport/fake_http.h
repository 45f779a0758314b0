// Test support: an HttpClient that answers from a table in memory, for tests of the layers
// above the HTTP client (page checks, downloads, job sequencing) without a server.
//
// Each route maps an exact address to an answer: status, body, announced length, and an
// optional failure (at once, or after some body bytes). Every get() is recorded, in call
// order, before it is answered. An address without a route fails like an unreachable
// host. The body goes to OnData in chunks of chunkSize bytes; between chunks the token is
// looked at, as the real client does.
//
// Thread-safe: routes may be set and get() called from any number of threads at once.
// Each get() answers from the route as it stood when the call began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/http.h"
#include "util/mutex.h"

namespace pultwacht::testkit {

struct FakeRoute {
  long Status = 200;
  std::string Body;
  int64_t ContentLength = -1;  // what the head announces; -1 for no length
  // The error get() ends with. Without FailAfter it comes before the head, like a
  // connection that never stood.
  std::optional<Error> FailWith;
  // Deliver the head and this many body bytes, then end with FailWith (or, without it, a
  // lost connection).
  std::optional<size_t> FailAfter;
};

class FakeHttp : public HttpClient {
 public:
  // Sets (or replaces) the answer for one address.
  void route(const std::string& url, FakeRoute answer);
  // A 200 answer with this body and its exact length.
  void routeBody(const std::string& url, std::string body);

  // Every address asked for so far, in call order.
  std::vector<std::string> requested() const;
  // How often an address was asked for.
  size_t count(const std::string& url) const;

  Status get(const std::string& url, const CancelToken& token, const HttpHandlers& handlers) override;

  size_t chunkSize = 16 * 1024;

 private:
  mutable Mutex mu_;
  std::map<std::string, std::shared_ptr<const FakeRoute>> routes_ GUARDED_BY(mu_);
  std::vector<std::string> requested_ GUARDED_BY(mu_);
};

}  // namespace pultwacht::testkit
