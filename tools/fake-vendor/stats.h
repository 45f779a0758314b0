// Request counters that tests read through /_stats, for example to see whether the client
// fell back to the forced-download endpoint.
//
// Thread-safe: every connection thread counts into the same Stats.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "request_kind.h"

namespace pultwacht::fakevendor {

enum class ResetAfterReading { No, Yes };

class Stats {
 public:
  // `name` is the file name for Direct and Forced requests, empty otherwise.
  void countRequest(RequestKind kind, std::string_view name);
  void countFault();
  void countBadToken();
  void countBodyBytes(uint64_t bytes);
  void connectionOpened();
  void connectionClosed();
  void stallStarted();
  void stallEnded();

  // The counters as JSON; with Yes they start from zero afterwards (gauges of what is
  // open right now are kept).
  std::string json(ResetAfterReading reset);

 private:
  struct PerFile {
    uint64_t Direct = 0;
    uint64_t Forced = 0;
  };
  std::mutex Mutex;
  std::map<RequestKind, uint64_t> Requests;
  std::map<std::string, PerFile, std::less<>> Files;
  uint64_t FaultsApplied = 0;
  uint64_t BadTokens = 0;
  uint64_t BodyBytes = 0;
  uint64_t ConnectionsOpened = 0;
  uint64_t ConnectionsOpen = 0;
  uint64_t StallsOpen = 0;
  uint64_t StallsEnded = 0;
};

}  // namespace pultwacht::fakevendor
