#include "stapelo/stapelo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <re2/re2.h>

#include "release/catalog.h"
#include "stapelo/json_fields.h"
#include "util/file_system.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr std::string_view kVielfaltoContent = "{\n  \"pool\": \"Wachtfirmware\",\n  \"schema\": 1\n}";
// vielfalto.json holds two short keys; anything near this size is not Stapelo's file.
constexpr size_t kVielfaltoReadLimit = size_t{1} << 20;

// The one mutex for the whole process. Threads of this process queue here; the file lock
// taken after it then only has our other processes to settle with.
std::mutex& groupMutex() {
  static std::mutex m;
  return m;
}

bool vielfaltoFileIsRight(const std::string& path) {
  Expected<std::string> text = readFile(path, Links::Refuse, kVielfaltoReadLimit);
  if (!text) return false;
  Expected<OrderedJson> doc = parseOrderedJsonText(*text);
  if (!doc || !doc->is_object()) return false;
  const OrderedJson* pool = findField(*doc, "pool");
  const OrderedJson* schema = findField(*doc, "schema");
  return pool && pool->is_string() && pool->get_ref<const std::string&>() == kStapeloGroupName && schema &&
         schema->is_number_integer() && schema->get<int64_t>() == 1;
}

}  // namespace

// ---- GroupLock --------------------------------------------------------------------------

struct GroupLock::Held {
  // Declared in locking order; destroyed the other way round, the folder's lock first.
  std::unique_lock<std::mutex> InProcess;
  Folder Group;  // locked while held; closing the handle releases the lock
};

GroupLock::GroupLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
GroupLock::GroupLock(GroupLock&&) noexcept = default;
GroupLock& GroupLock::operator=(GroupLock&&) noexcept = default;
GroupLock::~GroupLock() = default;

Expected<GroupLock> GroupLock::acquire(const std::string& groupDir) {
  auto held = std::make_unique<Held>();
  held->InProcess = std::unique_lock<std::mutex>(groupMutex());
  // The folder itself is locked, not a file in a folder of this session: every process of
  // the user (the window, cron, an ssh login, another session) meets the same lock. Links
  // on the way are followed, as the writes into the group follow them.
  Expected<Folder> folder = Folder::open(groupDir, Follow::Yes);
  if (!folder) return fail(fileError(kGroupLockLead, groupDir, folder.error().Code));
  Expected<bool> locked = folder->lock(File::Wait::Yes);
  if (!locked || !*locked)
    return fail(fileError(kGroupLockLead, groupDir, locked ? EAGAIN : locked.error().Code));
  held->Group = std::move(*folder);
  return GroupLock(std::move(held));
}

// ---- Pushing ----------------------------------------------------------------------------

Status pushZip(const StapeloPlace& place, const std::string& archive, const std::string& latest) {
  // Making the folder needs no lock (a second maker finds it made); everything after does.
  Expected<std::string> dir = ensureStapeloGroup(place);
  if (!dir) return fail(std::move(dir.error()));
  Expected<GroupLock> lock = GroupLock::acquire(*dir);
  if (!lock) return fail(std::move(lock.error()));

  const std::string name = fileNameOf(archive);
  // Only a stick archive belongs in the group; anything else would lie there unindexed,
  // and an empty name would make the group folder itself the destination.
  if (!RE2::FullMatch(name, stickFileRe()))
    return fail(ErrorKind::InvalidInput, "Keine grandMA3-Stick-Datei: " + archive);
  Expected<SourceFile> source = SourceFile::open(archive);
  if (!source) return fail(source.error().withPrefix("ZIP-Datei fehlt: "));

  const std::string dest = joinPath(*dir, name);
  // A copy already there is kept only when it holds the very bytes of the download: a size
  // alone would keep a damaged copy, and the index would then vouch for it.
  Expected<std::optional<std::string>> same = source->sameBytesAt(dest);
  if (!same) return fail(same.error().withPrefix("ZIP kann nicht kopiert werden: "));
  std::string digest;
  if (*same) {
    digest = std::move(**same);
  } else {
    const std::string part = dest + ".part";
    Expected<CopyResult> copied = source->copyTo(part);
    if (!copied) return fail(copied.error().withPrefix("ZIP kann nicht kopiert werden: "));
    // Renamed over the old archive in one step: Stapelo, reading the folder at any moment,
    // sees the old archive or the new one, never none.
    if (Status placed = renameIfSame(part, copied->Id, dest); !placed) {
      (void)removeFile(part);
      return fail(placed.error().withPrefix("ZIP kann nicht abgelegt werden: "));
    }
    digest = std::move(copied->SHA256);
  }
  return writeIndex(*dir, IndexUpdate{latest, name, digest}, place.Hash);
}

Status pushToStapelo(const StapeloPlace& place, const std::string& archive, const std::string& version) {
  return pushZip(place, archive, version);
}

Status pushOldToStapelo(const StapeloPlace& place, const std::string& archive) {
  return pushZip(place, archive, "");
}

Status rebuildStapeloIndex(const StapeloPlace& place, const std::string& groupDir) {
  Expected<GroupLock> lock = GroupLock::acquire(groupDir);
  if (!lock) return fail(std::move(lock.error()));
  return writeIndex(groupDir, IndexUpdate{}, place.Hash);
}

// ---- Vielfalto --------------------------------------------------------------------------

Status ensureVielfalto(const StapeloPlace& place) {
  Expected<std::string> dir = vielfaltoDir(place);
  if (!dir) return fail(std::move(dir.error()));
  if (Status made = makeDirs(*dir); !made)
    return fail(made.error().withPrefix("Ordner Vielfalto kann nicht angelegt werden: "));
  const std::string file = joinPath(*dir, kVielfaltoFileName);
  // A right file is left alone, so Stapelo does not see it change on every push.
  if (vielfaltoFileIsRight(file)) return {};
  return writeAtomic(file, kVielfaltoContent);
}

Status disableVielfalto(const StapeloPlace& place) {
  Expected<std::string> dir = vielfaltoDir(place);
  if (!dir) {
    if (dir.error().Kind == ErrorKind::NotConfigured) return {};
    return fail(std::move(dir.error()));
  }
  if (fileNameOf(*dir) != kVielfaltoGroupName) return {};
  Expected<FileFacts> there = examine(*dir);
  if (there && there->Type == FileType::Missing) return {};
  if (Status removed = removeTree(*dir); !removed)
    return fail(removed.error().withPrefix("Ordner Vielfalto kann nicht gelöscht werden: "));
  return {};
}

// ---- The hand-off after downloads and on switching it on --------------------------------

Status stapeloPush(const StapeloPlace& place, HandOffFlags options, const std::string& key,
                   const std::function<Status()>& hook, const std::function<void()>& announce) {
  if (key != kStickKey || (!options.Stapelo && !options.Vielfalto)) return {};
  if (announce) announce();
  if (hook) {
    if (Status pushed = hook(); !pushed) return fail(pushed.error().withPrefix("Stapelo: "));
  }
  // With only Vielfalto on the archive still goes into Wachtfirmware above: that group is
  // the pool Vielfalto draws from.
  if (options.Vielfalto) {
    if (Status ensured = ensureVielfalto(place); !ensured)
      return fail(ensured.error().withPrefix("Stapelo (Vielfalto): "));
  }
  return {};
}

std::optional<AlikeMemo> alikeMemoOf(const std::string& download, const std::string& inGroup) {
  Expected<FileFacts> ours = examine(download);
  Expected<FileFacts> theirs = examine(inGroup);
  if (!ours || !theirs || ours->Type != FileType::Regular || theirs->Type != FileType::Regular)
    return std::nullopt;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return AlikeMemo{download, *ours, inGroup, *theirs, now};
}

namespace {

bool unchanged(const FileFacts& a, const FileFacts& b) {
  return a.Type == b.Type && a.Size == b.Size && a.ModifiedSeconds == b.ModifiedSeconds && a.Id == b.Id;
}

bool stillAlike(const AlikeMemo& memo, const std::string& download, const std::string& inGroup) {
  std::optional<AlikeMemo> now = alikeMemoOf(download, inGroup);
  const int64_t lastChange = std::max(memo.DownloadFacts.ModifiedSeconds, memo.InGroupFacts.ModifiedSeconds);
  return now && memo.TakenAt >= lastChange + 2 && memo.Download == download && memo.InGroup == inGroup &&
         unchanged(memo.DownloadFacts, now->DownloadFacts) && unchanged(memo.InGroupFacts, now->InGroupFacts);
}

}  // namespace

Expected<bool> repairStapelo(const StapeloPlace& place, const CurrentArchive& current,
                             const std::function<void()>& announce, std::optional<AlikeMemo>* memo) {
  Expected<std::string> dir = stapeloGroupDir(place);
  if (!dir) {
    if (dir.error().Kind == ErrorKind::NotConfigured) return false;
    return fail(std::move(dir.error()));
  }
  const std::string name = fileNameOf(current.Path);
  const std::string inGroup = joinPath(*dir, name);
  Expected<SourceFile> source = SourceFile::open(current.Path);
  if (!source) return false;  // the download itself is gone: nothing to hand over
  const WfIndex index = readIndex(*dir);
  const bool listed = index.Latest == current.Version &&
                      std::any_of(index.Versions.begin(), index.Versions.end(), [&](const WfVersion& v) {
                        return v.File == name && v.Size == source->size();
                      });
  if (listed) {
    if (memo && *memo && stillAlike(**memo, current.Path, inGroup)) return false;
    Expected<std::optional<std::string>> same = source->sameBytesAt(inGroup);
    if (!same) return fail(same.error().withPrefix("ZIP-Datei kann nicht gelesen werden: "));
    if (*same) {
      if (memo) *memo = alikeMemoOf(current.Path, inGroup);
      return false;
    }
  }
  if (announce) announce();
  if (Status pushed = pushZip(place, current.Path, current.Version); !pushed)
    return fail(std::move(pushed.error()));
  if (memo) *memo = alikeMemoOf(current.Path, inGroup);
  return true;
}

Status enableStapelo(const StapeloPlace& place, const std::optional<CurrentArchive>& current) {
  Expected<std::string> dir = ensureStapeloGroup(place);
  if (!dir) return fail(std::move(dir.error()));
  if (current) {
    Expected<FileFacts> there = examine(current->Path);
    if (there && there->Type == FileType::Regular) return pushZip(place, current->Path, current->Version);
  }
  return rebuildStapeloIndex(place, *dir);
}

Status enableVielfalto(const StapeloPlace& place, const std::optional<CurrentArchive>& current) {
  if (Status enabled = enableStapelo(place, current); !enabled) return enabled;
  return ensureVielfalto(place);
}

}  // namespace pultwacht
