// The hand-off to Stapelo: downloaded grandMA3 stick archives go into Stapelo's group
// "Wachtfirmware" with its index, and the group "Vielfalto" is kept beside it on request.
//
// Threading: every function may be called from any thread. Writers of the Wachtfirmware
// group (every push, copy and index together, and the rebuild without a push) hold the
// group lock: a mutex of this process plus a lock on the group folder itself, which every
// process of the user meets whatever its session (the command line may run beside the
// window, from cron or over ssh). Stapelo
// itself reads the group at any moment and never sees a half-written index or a half-copied
// archive under its final name: both are completed under a temporary name first and then
// renamed over the old one, so neither name is ever missing meanwhile. Finding the folders,
// readIndex and the Vielfalto operations take no lock (they only create a folder and
// replace one small file whole).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "stapelo/group_files.h"
#include "stapelo/group_index.h"
#include "stapelo/place.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kGroupLockLead = "Gruppenordner kann nicht gesperrt werden: ";
inline constexpr const char* kVielfaltoFileName = "vielfalto.json";

// Held while one writer works in the Wachtfirmware group; released when destroyed. Waits
// for writers in this process and in our other processes. Move-only; release it on the
// thread that acquired it.
class GroupLock {
 public:
  // Locks the group folder `groupDir`, which must exist (ensureStapeloGroup). FileSystem
  // errors: kGroupLockLead, the folder and the system's reason.
  static Expected<GroupLock> acquire(const std::string& groupDir);

  GroupLock(GroupLock&&) noexcept;
  GroupLock& operator=(GroupLock&&) noexcept;
  GroupLock(const GroupLock&) = delete;
  GroupLock& operator=(const GroupLock&) = delete;
  ~GroupLock();

 private:
  struct Held;
  explicit GroupLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

// Copies the archive at `archive` into the group and rebuilds the index, under the group
// lock. `latest`: the version to make active (a current download), or empty (an older one).
// The copy goes to "<name>.part" (created afresh, flushed to the disk) and is then renamed
// over the final name; a file already there with exactly the same bytes is not copied
// again, but still gets a fresh checksum and time in the index (a file that differs, even
// at the same size, is replaced). Errors:
//   - the group folder: stapeloGroupDir's or ensureStapeloGroup's error unchanged;
//   - the group lock: GroupLock::acquire's error;
//   - the archive is missing, or no regular file: "ZIP-Datei fehlt: <reason>";
//   - its name is no stick archive name: InvalidInput, "Keine grandMA3-Stick-Datei: <name>";
//   - the copy fails: "ZIP kann nicht kopiert werden: <reason>" (".part" removed);
//   - the rename fails: "ZIP kann nicht abgelegt werden: <reason>" (".part" removed, an
//     archive already at the final name stays as it was);
//   - the index: writeIndex's error.
Status pushZip(const StapeloPlace& place, const std::string& archive, const std::string& latest);

// A current download: pushZip with its version as the active one.
Status pushToStapelo(const StapeloPlace& place, const std::string& archive, const std::string& version);
// An older version: pushZip without changing the active version.
Status pushOldToStapelo(const StapeloPlace& place, const std::string& archive);

// Rebuilds the index from the folder, under the group lock, without pushing anything. The
// group folder must exist (ensureStapeloGroup).
Status rebuildStapeloIndex(const StapeloPlace& place, const std::string& groupDir);

// Creates the Vielfalto folder and makes sure "vielfalto.json" in it reads
// {"pool": "Wachtfirmware", "schema": 1}; a correct file (a byte-order mark allowed) is
// left untouched, anything else is replaced whole. Errors: stapeloGroupDir's unchanged,
// "Ordner Vielfalto kann nicht angelegt werden: <reason>", or writeAtomic's.
Status ensureVielfalto(const StapeloPlace& place);

// Removes the Vielfalto folder with everything in it (never the archives of Wachtfirmware).
// Succeeds when Stapelo is not set up or the folder does not exist. Errors: stapeloGroupDir's
// other errors unchanged, "Ordner Vielfalto kann nicht gelöscht werden: <reason>".
Status disableVielfalto(const StapeloPlace& place);

// The two hand-off options of the configuration as they are at the moment of the call.
struct HandOffFlags {
  bool Stapelo = false;    // "Stapelo-Updatestick erstellen"
  bool Vielfalto = false;  // the Vielfalto group
};

// After a download of package `key`: when the key is the stick software and an option is
// on, calls `announce` (the page shows the hand-off), then `hook` (pushToStapelo or
// pushOldToStapelo), then, with Vielfalto on, ensureVielfalto. Succeeds when all went
// well or nothing was to be done; else the step's error, its message prefixed "Stapelo: "
// or "Stapelo (Vielfalto): ", for the job's list of errors. A failed hand-off never fails
// the download.
Status stapeloPush(const StapeloPlace& place, HandOffFlags options, const std::string& key,
                   const std::function<Status()>& hook, const std::function<void()>& announce);

// The current stick software as the caller knows it: the archive of the held check result's
// version, when the configuration records exactly that version as downloaded.
struct CurrentArchive {
  std::string Path;
  std::string Version;
};

// The repair after a hand-off that was cut short (the process ended during the copy, or
// between copy and index): when the group lacks the archive `current` names, holds other
// bytes under its name, or its index does not list it as the active version at its size,
// `announce` is called and the archive is pushed as the active version (pushZip). Nothing
// is done when the archive is not in the download folder as a regular file, or when
// Stapelo is not set up. True when it pushed. Errors: pushZip's; stapeloGroupDir's other
// than NotConfigured; reading the archive ("ZIP-Datei kann nicht gelesen werden: ...").
//
// Comparing the bytes reads both files whole. `memo`, when given, keeps the two files as
// they were when last found alike (or just pushed); while neither has changed (same file,
// size and time), they are not read again. File times count in whole seconds, so a memo
// is trusted only when it was taken at least two seconds after both files last changed:
// a later change in place then always shows as a later time.
struct AlikeMemo {
  std::string Download;
  FileFacts DownloadFacts;
  std::string InGroup;
  FileFacts InGroupFacts;
  int64_t TakenAt = 0;  // seconds since 1970, UTC
};
Expected<bool> repairStapelo(const StapeloPlace& place, const CurrentArchive& current,
                             const std::function<void()>& announce, std::optional<AlikeMemo>* memo = nullptr);

// The memo for the archive at `download` and its copy at `inGroup` as they are now;
// nullopt when either is not a regular file.
std::optional<AlikeMemo> alikeMemoOf(const std::string& download, const std::string& inGroup);

// The catch-up when the Stapelo option is switched on: the group folder is created; then
// the current archive, when given and present as a regular file, is pushed as the active
// version, else the index is rebuilt from the folder. Older archives are not copied.
// Errors unprefixed (the settings dialog adds its own).
Status enableStapelo(const StapeloPlace& place, const std::optional<CurrentArchive>& current);

// enableStapelo, then ensureVielfalto.
Status enableVielfalto(const StapeloPlace& place, const std::optional<CurrentArchive>& current);

}  // namespace pultwacht
