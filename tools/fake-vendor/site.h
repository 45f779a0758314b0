// The fake vendor web site: routes each request to the download page, a file, the
// forced-download endpoint or the control endpoints, and applies the faults tests set.
//
// One Site serves all connection threads at once. Its own members are immutable after
// construction or thread-safe themselves (FaultTable, Stats, FileStore); the catalogue and
// page files are read afresh for each request, so tests may rewrite them while it runs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "catalog.h"
#include "connection.h"
#include "faults.h"
#include "file_store.h"
#include "options.h"
#include "request_kind.h"
#include "responder.h"
#include "stats.h"

namespace pultwacht::fakevendor {

class Site {
 public:
  // `ownHost` ("127.0.0.1:PORT") stands in for the Host header when a request lacks one.
  Site(Options options, std::string ownHost);

  AfterResponse handle(Connection& conn, const Request& request);
  Stats& stats() { return Counters; }

 private:
  AfterResponse servePage(Connection& conn, const Request& request);
  AfterResponse serveFile(Connection& conn, const Request& request, RequestKind kind,
                          const std::string& name);
  AfterResponse serveForced(Connection& conn, const Request& request);
  AfterResponse serveFaultControl(Connection& conn, const Request& request);
  AfterResponse serveStats(Connection& conn, const Request& request);
  AfterResponse serveSimple(Connection& conn, const Request& request, RequestKind kind, Response response);

  std::expected<Catalog, std::string> currentCatalog() const;
  uint64_t sizeFor(std::string_view name, const Catalog* catalog) const;
  std::string hostFor(const Request& request) const;
  void log(const Request& request, RequestKind kind, std::string_view name,
           const std::optional<Fault>& fault) const;

  const Options Opts;
  const std::string OwnHost;
  FaultTable Faults;
  Stats Counters;
  FileStore Files;
};

}  // namespace pultwacht::fakevendor
