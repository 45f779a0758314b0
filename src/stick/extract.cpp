#include "stick/extract.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "stick/read_back.h"
#include "stick/stick_names.h"
#include "stick/stick_path.h"
#include "util/files.h"
#include "util/http.h"

namespace pultwacht {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int64_t kMiB = 1 << 20;

constexpr std::string_view kOpenLead = "ZIP-Datei kann nicht geöffnet werden: ";

Unexpected cancelled() {
  return fail(ErrorKind::Cancelled, kCancelledMessage);
}

// The archive's file, opened once through the seam without following a link at its name,
// and which file it is: what is read is what was looked at, and nothing may be written over
// it.
struct ArchiveFile {
  File Handle;
  FileId Id;
};

Expected<ArchiveFile> openArchiveFile(const std::string& path) {
  const std::string lead(kOpenLead);
  Expected<File> file = openForReading(path, Follow::No);
  if (!file) return fail(file.error().withPrefix(lead));
  Expected<FileFacts> facts = file->facts();
  if (!facts) return fail(facts.error().withPrefix(lead));
  if (facts->Type == FileType::Folder)
    return fail(ErrorKind::FileSystem, lead + systemErrorText(EISDIR), EISDIR);
  if (facts->Type != FileType::Regular)
    return fail(ErrorKind::FileSystem, lead + "keine gewöhnliche Datei (Pipe, Gerät oder Socket)", EINVAL);
  return ArchiveFile{std::move(*file), facts->Id};
}

// One entry of the archive, checked and placed.
struct PlannedEntry {
  uint64_t Index = 0;
  std::string Stored;  // the name as the archive holds it
  std::string Rel;     // its clean place below the root
  bool IsFolder = false;
  uint64_t Size = 0;  // from the central directory; 0 for a folder
  uint32_t Crc = 0;   // likewise; the reader has it for every entry it reads
};

// A sum past int64 saturates, which only an archive that lies can reach.
int64_t addSaturated(int64_t total, uint64_t size) {
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total);
  return size > room ? std::numeric_limits<int64_t>::max() : total + static_cast<int64_t>(size);
}

// Every entry's place and size, each name checked against what a stick can hold, before
// anything is written: a name refused half-way would leave half an unpacking behind.
Expected<std::vector<PlannedEntry>> planEntries(const ZipReader& archive, bool fat) {
  const uint64_t count = archive.entryCount();
  std::vector<PlannedEntry> plan;
  plan.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1 << 16)));
  NameCheck names(fat);
  for (uint64_t i = 0; i < count; ++i) {
    Expected<ZipEntryInfo> info = archive.entry(i);
    if (!info)
      return fail(ErrorKind::InvalidInput, "ZIP-Datei kann nicht gelesen werden: " + info.error().Message);
    PlannedEntry entry;
    entry.Index = i;
    entry.Stored = std::move(info->Name);
    auto rel = entryPath(entry.Stored);
    if (!rel) return fail(rel.error());
    entry.Rel = std::move(*rel);
    entry.IsFolder = isFolderEntry(entry.Stored);
    if (!entry.IsFolder) {
      entry.Size = info->Size.value_or(0);
      entry.Crc = info->Crc.value_or(0);
    }
    if (Status fits = names.add(entry.Stored, entry.Rel, entry.IsFolder, entry.Size); !fits)
      return fail(fits.error());
    plan.push_back(std::move(entry));
  }
  return plan;
}

// What the files of the plan find at their places on the stick: the space the plain files
// there take, which their replacement frees, and refusal when one of them is the archive
// itself (an archive in the stick's root that names itself would be cut to nothing while it
// is read). Looked at by path, without following the last element; a link further up makes
// the writing refuse the entry anyway.
Expected<int64_t> replacedBytes(const std::vector<PlannedEntry>& plan, const std::string& root,
                                const FileId& archive) {
  int64_t replaced = 0;
  std::set<std::string> counted;
  for (const PlannedEntry& entry : plan) {
    if (entry.IsFolder || !counted.insert(entry.Rel).second) continue;
    Expected<FileFacts> there = examine(joinPath(root, entry.Rel), Follow::No);
    if (!there || there->Type != FileType::Regular) continue;
    if (there->Id == archive)
      return fail(ErrorKind::InvalidInput,
                  "„" + shownEntryName(entry.Stored) +
                      "“ würde die ZIP-Datei selbst überschreiben, die gerade entpackt wird. Bitte einen "
                      "Download-Ordner wählen, der nicht auf dem Stick liegt.");
    // A file with a second name is refused when it is written and so frees nothing.
    if (there->Names == 1) replaced = addSaturated(replaced, static_cast<uint64_t>(there->Size));
  }
  return replaced;
}

// The need and the free space as the refusal shows them: in whole MB, rounded, and where
// those come out equal (a stick short by less than one), with one decimal, the need rounded
// up and the free space down, so that the two always differ as the bytes do.
std::pair<std::string, std::string> spaceFigures(int64_t needed, int64_t freeBytes) {
  const auto whole = [](int64_t bytes) { return bytes / kMiB + (bytes % kMiB >= kMiB / 2 ? 1 : 0); };
  if (whole(needed) != whole(freeBytes))
    return {fmt::format("{} MB", whole(needed)), fmt::format("{} MB", whole(freeBytes))};
  // Tenths from the remainder, which cannot overflow as bytes * 10 could.
  const auto tenths = [](int64_t bytes, bool up) {
    const int64_t rest = bytes % kMiB * 10;
    return bytes / kMiB * 10 + rest / kMiB + (up && rest % kMiB != 0 ? 1 : 0);
  };
  const auto shown = [](int64_t t) { return fmt::format("{},{} MB", t / 10, t % 10); };
  return {shown(tenths(needed, true)), shown(tenths(freeBytes, false))};
}

// Refuses the plan when an entry would land on the archive itself, or when its files need
// more than `freeBytes` (0: unknown, not checked) beyond the space the files they replace
// take now: writing the same software again replaces every file.
Status checkRoom(const std::vector<PlannedEntry>& plan, int64_t total, const std::string& root,
                 const FileId& archive, int64_t freeBytes) {
  Expected<int64_t> replaced = replacedBytes(plan, root, archive);
  if (!replaced) return fail(replaced.error());
  const int64_t needed = std::max<int64_t>(total - *replaced, 0);
  if (freeBytes <= 0 || needed <= freeBytes) return {};
  const auto [neededShown, freeShown] = spaceFigures(needed, freeBytes);
  return fail(
      ErrorKind::FileSystem,
      fmt::format("Auf dem Stick ist nicht genug Platz (benötigt {}, frei {})", neededShown, freeShown),
      ENOSPC);
}

// The files the plan leaves on the stick, for reading them back: each place once, with the
// size and CRC of the entry written there last, in the order they were written.
std::vector<WrittenFile> writtenFiles(const std::vector<PlannedEntry>& plan) {
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < plan.size(); ++i)
    if (!plan[i].IsFolder) last[plan[i].Rel] = i;
  std::vector<WrittenFile> files;
  files.reserve(last.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    auto it = last.find(plan[i].Rel);
    if (it != last.end() && it->second == i) files.push_back({plan[i].Rel, plan[i].Size, plan[i].Crc});
  }
  return files;
}

// The folder of the previous file, kept open: an archive lists a folder's files together,
// so most files need no walk from the root.
class ParentFolders {
 public:
  explicit ParentFolders(const StickFolder& root) : root_(root) {}

  Expected<const StickFolder*> get(const std::string& rel) {
    if (!folder_ || rel != rel_) {
      folder_.reset();
      auto opened = root_.makeDirs(rel);
      if (!opened) return fail(opened.error());
      folder_.emplace(std::move(*opened));
      rel_ = rel;
    }
    return &*folder_;
  }

 private:
  const StickFolder& root_;
  std::string rel_;
  std::optional<StickFolder> folder_;
};

// Writes the plan's folders and files below the root, in the archive's order.
Status writeEntries(const CancelToken& token, const ZipReader& archive, const std::vector<PlannedEntry>& plan,
                    const StickFolder& rootFolder, const std::function<void(int64_t)>& wrote) {
  ParentFolders parents(rootFolder);
  for (const PlannedEntry& entry : plan) {
    if (token.cancelled()) return cancelled();
    if (entry.IsFolder) {
      auto folder = rootFolder.makeDirs(entry.Rel);
      if (!folder) return fail(folder.error());
      continue;
    }

    const size_t slash = entry.Rel.rfind('/');
    const std::string parentRel = slash == std::string::npos ? "." : entry.Rel.substr(0, slash);
    const std::string fileName = slash == std::string::npos ? entry.Rel : entry.Rel.substr(slash + 1);
    auto parent = parents.get(parentRel);
    if (!parent) return fail(parent.error());

    Status s = extractOne(token, archive, entry.Index, **parent, fileName, wrote);
    if (!s) {
      if (s.error().Kind == ErrorKind::Cancelled) return s;
      return fail(s.error().withPrefix("„" + entry.Stored + "“: "));
    }
  }
  return {};
}

int64_t totalSize(const std::vector<PlannedEntry>& plan) {
  int64_t total = 0;
  for (const PlannedEntry& entry : plan) total = addSaturated(total, entry.Size);
  return total;
}

}  // namespace

Status extractOne(const CancelToken& token, const ZipReader& archive, uint64_t index,
                  const StickFolder& folder, const std::string& fileName,
                  const std::function<void(int64_t)>& wrote) {
  const auto unreadable = [](const Error& e) {
    return fail(ErrorKind::InvalidInput, "Eintrag kann nicht gelesen werden: " + e.Message);
  };
  Expected<ZipEntryInfo> info = archive.entry(index);
  if (!info) return unreadable(info.error());
  Expected<ZipEntryReader> entry = archive.openEntry(index);
  if (!entry) return unreadable(entry.error());

  auto file = folder.createFile(fileName);
  if (!file) return fail(file.error());

  // The declared size bounds what is written: the reader checks the CRC on the read that
  // reaches the end, but inflates a deflated entry to its real end, however far past the
  // declared size (and so past the space check) that is.
  const uint64_t declared = info->Size.value_or(std::numeric_limits<uint64_t>::max());
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  uint64_t written = 0;
  for (;;) {
    if (token.cancelled()) return cancelled();
    Expected<size_t> got = entry->read(buffer.get(), kBufferSize);
    if (!got) return fail(ErrorKind::InvalidInput, "Eintrag ist beschädigt: " + got.error().Message);
    if (*got == 0) break;
    if (*got > declared - written)
      return fail(ErrorKind::InvalidInput,
                  fmt::format("Eintrag ist beschädigt: mehr Daten als die angegebenen {} Bytes", declared));
    if (Status s = file->write(std::string_view(buffer.get(), *got)); !s) return s;
    written += *got;
    if (wrote) wrote(static_cast<int64_t>(*got));
  }
  if (info->Size && written != declared)
    return fail(ErrorKind::InvalidInput,
                fmt::format("Eintrag ist beschädigt: {} Bytes statt der angegebenen {}", written, declared));
  return file->close();
}

Status extractZip(const CancelToken& token, const std::string& zipPath, const StickTarget& stick,
                  const ProgressFn& progress, const ProgressFn& flushing, const ProgressFn& checking,
                  FileSystem& files) {
  Expected<ArchiveFile> archiveFile = openArchiveFile(zipPath);
  if (!archiveFile) return fail(archiveFile.error());
  Expected<ZipReader> archive = ZipReader::open(archiveFile->Handle, ZipChecks::Directory);
  if (!archive) return fail(archive.error().withPrefix(std::string(kOpenLead)));

  auto plan = planEntries(*archive, isFatFileSystem(stick.FileSystem));
  if (!plan) return fail(plan.error());
  const int64_t total = totalSize(*plan);

  const std::string root = cleanPath(stick.Root);
  auto rootFolder = StickFolder::openRoot(root);
  if (!rootFolder) return fail(rootFolder.error());
  if (Status room = checkRoom(*plan, total, root, archiveFile->Id, stick.FreeBytes); !room) return room;

  // A fast stick writes hundreds of blocks a second, far more than a progress bar can show.
  ProgressThrottle throttle(progress, total);
  const std::function<void(int64_t)> wrote = [&throttle](int64_t bytes) { throttle.add(bytes); };
  if (Status written = writeEntries(token, *archive, *plan, *rootFolder, wrote); !written) return written;

  // One syncfs for the whole stick rather than an fsync per file: the system can then write
  // the folder tables once and in order. Measured on a development machine's disk, 4,000
  // files of 8 KiB: an fsync after each took 20-25 s, one syncfs at the end 0.2-0.4 s.
  // Where flushing a whole volume needs administrator rights (Windows), each file was
  // flushed as it was closed instead, and this last step has nothing left to do
  // (stick_system.h).
  if (flushing) flushing(0, total);
  if (Status s = rootFolder->flushFileSystem(); !s) return s;
  if (progress) progress(total, total);

  // What the stick hands back, not what the system still holds of it: only then is it done.
  return readBack(token, *rootFolder, writtenFiles(*plan), checking, files);
}

}  // namespace pultwacht
