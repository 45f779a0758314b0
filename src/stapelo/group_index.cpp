#include "stapelo/group_index.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>

#include <re2/re2.h>

#include "release/catalog.h"
#include "release/version.h"
#include "stapelo/json_fields.h"
#include "util/files.h"
#include "util/json.h"
#include "util/local_time.h"

namespace pultwacht {
namespace {

constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kIndexTempStem = "wachtfirmware.json.tmp";

bool isStickArchive(std::string_view name, std::string* version = nullptr) {
  return RE2::FullMatch(name, stickFileRe(), version);
}

// What a killed writer leaves: a half-copied "<archive>.part", or the index's temporary
// file ("wachtfirmware.json.tmp-<pid>-<random>" from writeAtomic).
bool isLeftover(std::string_view name) {
  if (name.size() > kPartSuffix.size() && name.ends_with(kPartSuffix))
    return isStickArchive(name.substr(0, name.size() - kPartSuffix.size()));
  return name.starts_with(kIndexTempStem);
}

bool isChecksum(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void takeText(const OrderedJson& obj, std::string_view key, std::string& out) {
  const OrderedJson* v = findField(obj, key);
  if (v && v->is_string()) out = v->get<std::string>();
}

void takeInt(const OrderedJson& obj, std::string_view key, int64_t& out) {
  const OrderedJson* v = findField(obj, key);
  if (!v) return;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out = static_cast<int64_t>(u);
  } else if (v->is_number_integer()) {
    out = v->get<int64_t>();
  }
}

}  // namespace

std::string isoTime(std::time_t moment, long offsetSeconds) {
  const std::optional<CivilTime> t = utcTime(static_cast<int64_t>(moment) + offsetSeconds);
  if (!t) return {};
  char clock[64];
  std::snprintf(clock, sizeof clock, "%04d-%02d-%02dT%02d:%02d:%02d", t->Year, t->Month, t->Day, t->Hour,
                t->Minute, t->Second);
  if (offsetSeconds == 0) return std::string(clock) + "Z";
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(clock) + zone;
}

std::string isoLocalTime(std::time_t moment) {
  const std::optional<CivilTime> t = localTime(static_cast<int64_t>(moment));
  if (!t) return isoTime(moment, 0);
  return isoTime(moment, t->OffsetSeconds);
}

WfIndex readIndex(const std::string& groupDir) {
  WfIndex index;
  Expected<std::string> text = readFile(joinPath(groupDir, kIndexFileName), Links::Refuse, kReadFileLimit);
  if (!text) return index;
  Expected<OrderedJson> doc = parseOrderedJsonText(*text);
  if (!doc || !doc->is_object()) return index;
  takeInt(*doc, "schema", index.Schema);
  takeText(*doc, "latest", index.Latest);
  if (const OrderedJson* versions = findField(*doc, "versions"); versions && versions->is_array()) {
    for (const OrderedJson& item : *versions) {
      if (!item.is_object()) continue;
      WfVersion v;
      takeText(item, "version", v.Version);
      takeText(item, "file", v.File);
      takeText(item, "downloaded", v.Downloaded);
      takeInt(item, "size", v.Size);
      takeText(item, "sha256", v.SHA256);
      index.Versions.push_back(std::move(v));
    }
  }
  return index;
}

std::string serializeIndex(const WfIndex& index) {
  OrderedJson doc = OrderedJson::object();
  doc["schema"] = index.Schema;
  doc["latest"] = index.Latest;
  OrderedJson versions = OrderedJson::array();
  for (const WfVersion& v : index.Versions) {
    OrderedJson e = OrderedJson::object();
    e["version"] = v.Version;
    e["file"] = v.File;
    e["downloaded"] = v.Downloaded;
    e["size"] = v.Size;
    e["sha256"] = v.SHA256;
    versions.push_back(std::move(e));
  }
  doc["versions"] = std::move(versions);
  // Texts read from an old index went through the parser and are valid UTF-8; replacing
  // what is not keeps the writer from ever throwing all the same.
  return toJsonText(doc, 2);
}

namespace {

// The entry of one archive in the group. Its checksum and download time stay from the old
// index (`known`) while the file keeps its size and was not just pushed; the pushed archive
// takes the checksum its copy worked out, and now as its time; any other is read again.
Expected<WfVersion> describeArchive(const std::string& groupDir, const FolderEntry& entry,
                                    const WfVersion* known, const IndexUpdate& update, const FileHasher& hash,
                                    std::time_t now) {
  WfVersion v;
  isStickArchive(entry.Name, &v.Version);
  v.File = entry.Name;
  v.Size = entry.Facts.Size;
  const bool pushed = !update.Pushed.empty() && entry.Name == update.Pushed;

  if (!pushed && known && known->Size == v.Size && isChecksum(known->SHA256)) {
    v.SHA256 = known->SHA256;
    v.Downloaded = known->Downloaded;
  } else if (pushed && isChecksum(update.PushedSHA256)) {
    v.SHA256 = update.PushedSHA256;
  } else {
    Expected<std::string> sum =
        hash ? hash(joinPath(groupDir, entry.Name)) : fileSHA256(joinPath(groupDir, entry.Name));
    if (!sum) return fail(sum.error().withPrefix("Prüfsumme für " + entry.Name + ": "));
    v.SHA256 = std::move(*sum);
  }
  if (pushed)
    v.Downloaded = isoLocalTime(now);
  else if (v.Downloaded.empty())
    v.Downloaded = isoLocalTime(static_cast<std::time_t>(entry.Facts.ModifiedSeconds));
  return v;
}

// Newest first. Versions that compare equal (2.1.1 and 2.1.1.0) have no order of their own;
// the file name keeps the file the same from one rebuild to the next.
void sortNewestFirst(std::vector<WfVersion>& versions) {
  std::sort(versions.begin(), versions.end(), [](const WfVersion& a, const WfVersion& b) {
    int c = cmpVer(a.Version, b.Version);
    return c != 0 ? c > 0 : a.File < b.File;
  });
}

// The active version, of those whose archive is there: the one the update asks for, else
// the one the old index had, else the newest; "" in an empty group.
std::string latestOf(const WfIndex& index, const IndexUpdate& update, const std::string& oldLatest) {
  auto present = [&](const std::string& version) {
    return !version.empty() && std::any_of(index.Versions.begin(), index.Versions.end(),
                                           [&](const WfVersion& v) { return v.Version == version; });
  };
  if (present(update.Latest)) return update.Latest;
  if (present(oldLatest)) return oldLatest;
  if (!index.Versions.empty()) return index.Versions.front().Version;
  return {};
}

}  // namespace

Status writeIndex(const std::string& groupDir, const IndexUpdate& update, const FileHasher& hash) {
  const WfIndex old = readIndex(groupDir);
  std::unordered_map<std::string, const WfVersion*> previous;
  for (const WfVersion& v : old.Versions) previous[v.File] = &v;

  Expected<std::vector<FolderEntry>> entries = listGroup(
      groupDir, [](std::string_view name) { return isStickArchive(name) || isLeftover(name); },
      kMaxGroupArchives);
  if (!entries) return fail(std::move(entries.error()));

  WfIndex index;
  index.Schema = kIndexSchema;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (const FolderEntry& entry : *entries) {
    if (entry.Facts.Type != FileType::Regular) continue;
    if (isLeftover(entry.Name)) {
      // No writer of ours is at work while the group lock is held, so these are remains.
      (void)removeFile(joinPath(groupDir, entry.Name));
      continue;
    }
    auto known = previous.find(entry.Name);
    Expected<WfVersion> v = describeArchive(
        groupDir, entry, known != previous.end() ? known->second : nullptr, update, hash, now);
    if (!v) return fail(std::move(v.error()));
    index.Versions.push_back(std::move(*v));
  }
  sortNewestFirst(index.Versions);
  index.Latest = latestOf(index, update, old.Latest);
  return writeAtomic(joinPath(groupDir, kIndexFileName), serializeIndex(index));
}

}  // namespace pultwacht
