// Unpacking the console's stick software (a ZIP archive) into the root folder of a USB stick.
//
// The engine only: the caller finds the stick, its root folder and its free space. Each call
// runs on the calling thread (a job's worker) until done, polling the token before every
// block it reads; the callbacks run on that thread too. Calls share nothing, so unpackings
// onto different sticks may run at once.
//
// What lands on the stick: every entry under the root, in the archive's order, with its name
// turned into a path by entryPath() (stick_path.h), so nothing is ever written outside the
// root, and a link, FIFO or device already on the stick is never followed or written through
// (stick_folder.h). New files get 0666 less the umask whatever the archive says (the stick's
// file system keeps no modes), and an entry marked as a symbolic link is written as a plain file
// holding the link's text, never as a link. A later entry with the same name replaces the
// earlier one; files on the stick that the archive does not name are left alone.
//
// Before the first byte is written, the whole archive is checked: every name must be one
// the stick can hold (stick_names.h), no entry may land on the archive itself (the download
// folder may be the stick's root), and the files must fit into the free space plus the
// space of the files they replace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "stick/stick_folder.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/progress.h"
#include "util/zip_reader.h"

namespace pultwacht {

// The stick as the unpacking needs to know it.
struct StickTarget {
  std::string Root;        // the root folder; links on the way to it are followed
  int64_t FreeBytes = 0;   // the free space as the caller found it; 0: unknown, not checked
  std::string FileSystem;  // the mount table's type ("vfat", "exfat"); empty: unknown
};

// Unpacks the archive at `zipPath` into `stick.Root`. The archive is opened once through the
// file seam, without following a link at its name, and read through that handle only
// (util/zip_reader.h).
//
// Refused before anything is written, in this order, each naming the first entry at fault:
//  - "ZIP-Datei kann nicht geöffnet werden: <reason>" (not found, a link, not a regular
//    file, unreadable, broken; the reason in German, util/zip_errors.h);
//  - "ungültiger Pfad in der ZIP-Datei: <name>" for a name entryPath() refuses;
//  - "Der Stick kann „<name>“ aus der ZIP-Datei nicht aufnehmen: <reason>" for a name no
//    stick holds, or a file over 4 GiB − 1 on FAT (NameCheck, stick_names.h);
//  - "Stick-Ordner kann nicht geöffnet werden: <root>: <text>";
//  - "„<name>“ würde die ZIP-Datei selbst überschreiben, …" for an entry whose place on the
//    stick holds the very archive being read;
//  - "Auf dem Stick ist nicht genug Platz (benötigt N MB, frei M MB)" (ErrorKind::FileSystem,
//    ENOSPC) when the files need more than the free space and the space the plain files they
//    replace already take; N is what they need beyond that, N and M rounded to whole MiB, or
//    where those are equal with one decimal ("benötigt 3,0 MB, frei 2,9 MB"), N rounded up
//    and M down. Skipped when FreeBytes is 0.
//
// `progress` gets the bytes written so far and the total uncompressed size of the archive's
// entries: the first written block, then at most one report per kProgressInterval, and finally
// (total, total) once the data is on the device: an empty archive reports (0, 0) once.
// Success is reported only after the system has written everything to the stick, since a
// stick pulled while the data still sits in memory holds broken files; `flushing`, if
// given, is called once with (0, total) when that wait begins (the system tells nothing
// about its progress). Then every file is read back from the stick and compared with the
// archive (read_back.h), which a stick that loses data silently fails; `checking` gets
// that reading's progress as readBack reports it, through `files` (a test's stand-in).
//
// Errors while writing, and the entries unpacked before one stay on the stick:
//  - a folder that cannot be created: "Ordner kann nicht angelegt werden: <path>: <reason>";
//  - a file that cannot be written: "„<name>“: <reason>", the reason from extractOne;
//  - "Daten konnten nicht auf den Stick geschrieben werden: <text>" when the final flush fails;
//  - readBack's errors for a file that comes back other than the archive holds it, or not
//    at all, naming it by its place on the stick ("„<rel>“ ist auf dem Stick anders als
//    ..."); every file stays as it is;
//  - ErrorKind::Cancelled with kCancelledMessage when the token stops the work; a file being
//    written at that moment stays behind, incomplete.
Status extractZip(const CancelToken& token, const std::string& zipPath, const StickTarget& stick,
                  const ProgressFn& progress, const ProgressFn& flushing = nullptr,
                  const ProgressFn& checking = nullptr, FileSystem& files = systemFiles());

// Writes entry `index` of the open `archive` to the file `fileName` in `folder`, through one
// 1 MiB buffer, calling `wrote` with the size of each block written. The entry is opened
// before the file, so an entry that cannot be read leaves an existing file alone. Fails with
// ErrorKind::InvalidInput for data that does not match its checksum or declared size
// ("Eintrag ist beschädigt: ..."), for an entry that cannot be opened ("Eintrag kann nicht
// gelesen werden: ..."; the reasons in German, util/zip_errors.h), with the
// StickFolder/StickFile errors for the file, and with the cancellation error (leaving the
// partial file) when the token stops it.
Status extractOne(const CancelToken& token, const ZipReader& archive, uint64_t index,
                  const StickFolder& folder, const std::string& fileName,
                  const std::function<void(int64_t)>& wrote);

}  // namespace pultwacht
