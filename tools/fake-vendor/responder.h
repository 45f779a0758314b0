// Writes one HTTP response to a connection, bent by a fault when one is set: the place
// where a healthy answer turns into a truncated, stalled, throttled or missing one.
//
// Called on the connection's own thread; shares only the thread-safe Stats.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "body.h"
#include "connection.h"
#include "faults.h"
#include "stats.h"

namespace pultwacht::fakevendor {

struct Response {
  int Status = 200;
  std::string ContentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> Headers;  // beyond type, length and connection
  std::shared_ptr<const Body> Content;
};

enum class AfterResponse { KeepOpen, Close };

// The "small" fault is not handled here: it changes which file is served, not how.
AfterResponse respond(Connection& conn, const Request& request, const Response& response,
                      const std::optional<Fault>& fault, Stats& stats);

// A complete small response; for errors of the site itself and the control endpoint.
Response textResponse(int status, std::string contentType, std::string text);

}  // namespace pultwacht::fakevendor
