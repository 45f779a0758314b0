/*
 * Turns decoded query parameters into a FaultCommand and keeps the table of active faults.
 * parseFaultCommand does not touch the table, so rejected parameters change nothing. An accepted
 * command goes to FaultTable::apply; take then hands out matching faults and counts down their
 * uses. apply, take and list hold the same mutex while they work on the fault list.
 */
#include "faults.h"

#include <array>
#include <charconv>

#include "options.h"

namespace pultwacht::fakevendor {

namespace {

// Indexed by the numeric value of FaultKind and searched to turn a word back into one, so the
// order here must follow the enum exactly.
constexpr std::array<std::string_view, 9> kKindNames = {"status",  "nolength", "truncate", "drop", "stall",
                                                        "html200", "small",    "redirect", "slow"};
constexpr std::array<std::string_view, 3> kWhereNames = {"direct", "forced", "both"};

// A page request ignores where; request kinds not named here match no fault.
bool covers(FaultWhere where, RequestKind kind) {
  switch (kind) {
    case RequestKind::Direct:
      return where != FaultWhere::Forced;
    case RequestKind::Forced:
      return where != FaultWhere::Direct;
    case RequestKind::Page:
      return true;
    default:
      return false;
  }
}

// The whole text must be a number in range: "3x", "-1" and an empty text give nullopt.
std::optional<uint64_t> parseNumber(std::string_view text) {
  uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view faultKindName(FaultKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}
std::string_view faultWhereName(FaultWhere where) {
  return kWhereNames[static_cast<size_t>(where)];
}

std::expected<FaultCommand, std::string> parseFaultCommand(
    const std::vector<std::pair<std::string, std::string>>& params) {
  FaultCommand cmd;
  Fault fault;
  std::optional<std::string> name;
  std::optional<std::string> kind;
  for (const auto& [key, value] : params) {
    if (key == "reset") {
      // Any value except "0" asks for the reset, an empty one included.
      cmd.Reset = value != "0";
    } else if (key == "name") {
      name = value;
    } else if (key == "kind") {
      kind = value;
    } else if (key == "where") {
      size_t i = 0;
      while (i < kWhereNames.size() && kWhereNames[i] != value) ++i;
      if (i == kWhereNames.size()) return std::unexpected("where muss direct, forced oder both sein");
      fault.Where = static_cast<FaultWhere>(i);
    } else if (key == "arg") {
      fault.Arg = parseByteCount(value);
      if (!fault.Arg) return std::unexpected("arg ist keine Zahl: " + value);
    } else if (key == "to") {
      fault.To = value;
    } else if (key == "times") {
      fault.Times = parseNumber(value);
      if (!fault.Times || *fault.Times == 0) return std::unexpected("times muss eine positive Zahl sein");
    } else {
      return std::unexpected("unbekannter Parameter: " + key);
    }
  }
  if (!name && !kind) {
    return cmd;  // only a reset, or just a look at the list
  }
  if (!name || name->empty()) return std::unexpected("name fehlt");
  if (!kind) return std::unexpected("kind fehlt");
  if (*kind == "none") {
    cmd.Remove = *name;
    return cmd;
  }
  size_t k = 0;
  while (k < kKindNames.size() && kKindNames[k] != *kind) ++k;
  if (k == kKindNames.size()) return std::unexpected("unbekannte Fehlerart: " + *kind);
  fault.Kind = static_cast<FaultKind>(k);
  fault.Name = *name;
  if (fault.Kind == FaultKind::Status && (!fault.Arg || *fault.Arg < 200 || *fault.Arg > 599)) {
    return std::unexpected("status braucht arg zwischen 200 und 599");
  }
  if (fault.Kind == FaultKind::Redirect) {
    if (fault.To.empty()) return std::unexpected("redirect braucht to");
    if (fault.Arg && (*fault.Arg < 300 || *fault.Arg > 399))
      return std::unexpected("redirect-Status muss 3xx sein");
  }
  if (fault.Kind == FaultKind::Slow && fault.Arg && *fault.Arg == 0) {
    return std::unexpected("slow braucht mindestens 1 Byte/s");
  }
  cmd.Set = std::move(fault);
  return cmd;
}

void FaultTable::apply(const FaultCommand& command) {
  std::lock_guard lock(Mutex);
  if (command.Reset) Faults.clear();
  if (command.Remove) {
    std::erase_if(Faults, [&](const Fault& f) { return f.Name == *command.Remove; });
  }
  // Added without replacing an older fault of the same name: a drop with times=2 over an unlimited
  // slow serves two matching requests, then slow applies again.
  if (command.Set) Faults.push_back(*command.Set);
}

std::optional<Fault> FaultTable::take(std::string_view name, RequestKind kind) {
  std::lock_guard lock(Mutex);
  for (auto it = Faults.rbegin(); it != Faults.rend(); ++it) {
    // A fault skipped here loses no use, as the count only goes down for a match.
    if (it->Name != name || !covers(it->Where, kind)) continue;
    // Copied before the count goes down, since the erase below may destroy the element; on its
    // last use the caller still sees Times as 1.
    Fault found = *it;
    // base() of a reverse iterator points one element past it, so stepping on once first gives the
    // forward iterator to this very fault.
    if (it->Times && --*it->Times == 0) Faults.erase(std::next(it).base());
    return found;
  }
  return std::nullopt;
}

std::vector<Fault> FaultTable::list() const {
  std::lock_guard lock(Mutex);
  return Faults;
}

}  // namespace pultwacht::fakevendor
