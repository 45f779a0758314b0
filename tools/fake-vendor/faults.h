// Faults that tests switch on at run time through /_fault, so one running site can play
// a broken server for one test and a healthy one for the next.
//
// A fault belongs to a file name (or "PAGE" for the download page) and to the direct
// address, the forced-download endpoint or both. FaultTable is thread-safe: connection
// threads take faults while the control endpoint changes them.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "request_kind.h"

namespace pultwacht::fakevendor {

inline constexpr std::string_view kPageFaultName = "PAGE";

enum class FaultKind {
  Status,    // answer with status Arg (206 carries the whole file, others an HTML error page)
  NoLength,  // no Content-Length; the body ends when the connection closes
  Truncate,  // announce the full length, send Arg bytes (default half), close
  Drop,      // close without any response
  Stall,     // headers and Arg bytes (default 0), then silence until the client leaves
  Html200,   // an HTML error page with status 200
  Small,     // a valid ZIP of Arg bytes (default 50000), below the client's size floor
  Redirect,  // status Arg (default 302) with Location: To
  Slow,      // the normal response throttled to Arg bytes per second (default 100000)
};

enum class FaultWhere { Direct, Forced, Both };

struct Fault {
  std::string Name;
  FaultWhere Where = FaultWhere::Both;
  FaultKind Kind = FaultKind::Status;
  std::optional<uint64_t> Arg;
  std::string To;                 // redirect target
  std::optional<uint64_t> Times;  // remaining uses; unset: until reset
};

std::string_view faultKindName(FaultKind kind);
std::string_view faultWhereName(FaultWhere where);

// What one /_fault request asks for, from its decoded query parameters.
struct FaultCommand {
  bool Reset = false;                 // clear every fault first
  std::optional<Fault> Set;           // then set this one
  std::optional<std::string> Remove;  // kind=none: remove every fault of this name
};
std::expected<FaultCommand, std::string> parseFaultCommand(
    const std::vector<std::pair<std::string, std::string>>& params);

class FaultTable {
 public:
  void apply(const FaultCommand& command);
  // The newest fault for this name and kind of request, with one use counted off.
  std::optional<Fault> take(std::string_view name, RequestKind kind);
  std::vector<Fault> list() const;

 private:
  mutable std::mutex Mutex;
  std::vector<Fault> Faults;  // oldest first
};

}  // namespace pultwacht::fakevendor
