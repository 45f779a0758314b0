/*
 * Keeps running totals of requests, bytes, faults, connections and stalls and renders them as one
 * JSON document. Each method holds the same mutex for its whole body, so a report never shows an
 * event half counted. Opened and closed, started and ended have to come in pairs, because the
 * gauges are unsigned.
 */
#include "stats.h"

#include <nlohmann/json.hpp>

namespace pultwacht::fakevendor {

void Stats::countRequest(RequestKind kind, std::string_view name) {
  std::lock_guard lock(Mutex);
  ++Requests[kind];
  if ((kind != RequestKind::Direct && kind != RequestKind::Forced) || name.empty()) return;
  auto it = Files.find(name);
  // The lookup works on the view itself; a std::string is built only for a name's first request.
  if (it == Files.end()) it = Files.emplace(std::string(name), PerFile{}).first;
  ++(kind == RequestKind::Direct ? it->second.Direct : it->second.Forced);
}

void Stats::countFault() {
  std::lock_guard lock(Mutex);
  ++FaultsApplied;
}

void Stats::countBadToken() {
  std::lock_guard lock(Mutex);
  ++BadTokens;
}

void Stats::countBodyBytes(uint64_t bytes) {
  std::lock_guard lock(Mutex);
  BodyBytes += bytes;
}

void Stats::connectionOpened() {
  std::lock_guard lock(Mutex);
  ++ConnectionsOpened;
  ++ConnectionsOpen;
}

void Stats::connectionClosed() {
  std::lock_guard lock(Mutex);
  --ConnectionsOpen;
}

void Stats::stallStarted() {
  std::lock_guard lock(Mutex);
  ++StallsOpen;
}

void Stats::stallEnded() {
  std::lock_guard lock(Mutex);
  --StallsOpen;
  ++StallsEnded;
}

std::string Stats::json(ResetAfterReading reset) {
  std::lock_guard lock(Mutex);
  nlohmann::ordered_json doc;
  auto& requests = doc["requests"];
  uint64_t total = 0;
  for (auto kind : {RequestKind::Page, RequestKind::Direct, RequestKind::Forced, RequestKind::Control,
                    RequestKind::Other}) {
    const uint64_t n = Requests.contains(kind) ? Requests.at(kind) : 0;
    requests[std::string(requestKindName(kind))] = n;
    total += n;
  }
  // Has to come before doc gains another key: ordered_json keeps its members in a vector, so
  // adding "files" may move the object that `requests` refers to.
  requests["total"] = total;
  doc["files"] = nlohmann::ordered_json::object();
  for (const auto& [name, counts] : Files) {
    doc["files"][name] = {{"direct", counts.Direct}, {"forced", counts.Forced}};
  }
  doc["faultsApplied"] = FaultsApplied;
  doc["badTokens"] = BadTokens;
  doc["bodyBytes"] = BodyBytes;
  doc["connections"] = {{"opened", ConnectionsOpened}, {"open", ConnectionsOpen}};
  doc["stalls"] = {{"open", StallsOpen}, {"ended", StallsEnded}};
  // Still under the lock taken above, so no event is lost between report and reset. A gauge zeroed
  // here would wrap at the next close.
  if (reset == ResetAfterReading::Yes) {
    Requests.clear();
    Files.clear();
    FaultsApplied = BadTokens = BodyBytes = ConnectionsOpened = StallsEnded = 0;
  }
  return doc.dump(2) + "\n";
}

}  // namespace pultwacht::fakevendor
