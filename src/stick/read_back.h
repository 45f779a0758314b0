// Reading the unpacked files back from the stick before the unpacking says it is done.
//
// A worn or counterfeit stick takes every byte, reports no error, and later hands back
// other bytes (or the start of the stick again, once past the capacity it really has); the
// console's update then fails at the desk. So every file is read back from the device, past
// the system's cache (Folder::openUncached, file_system.h), once the data has been flushed,
// and its size and CRC-32 are compared with the archive's.
//
// Runs on the calling thread (a job's worker) until done, polling the token before every
// block it reads; the callback runs on that thread too. Reads only: nothing on the stick
// is changed, whatever is found, so a file that differs stays there for a look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stick/stick_folder.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/progress.h"

namespace pultwacht {

// A file as the unpacking left it, and what the archive says it holds.
struct WrittenFile {
  std::string Rel;    // its clean place below the root ("grandMA3/update/x.bin")
  uint64_t Size = 0;  // the entry's size
  uint32_t Crc = 0;   // the entry's CRC-32 (zlib's crc32)
};

// Reads each of `files`, in the given order, below `root` and compares it with the archive.
// Nothing on the way is followed: a link or a special file put in a file's place fails.
//
// `progress` gets (0, total) when the reading starts, the bytes read so far at most once
// per kProgressInterval, and (total, total) once every file matched; total is the sum of
// the sizes.
//
// Fails at the first file that does not match, naming it by its place on the stick:
//  - "„<rel>“ ist auf dem Stick anders als in der ZIP-Datei (<what differs>). Bitte einen
//    anderen Stick verwenden; die Dateien bleiben zur Prüfung auf dem Stick." with
//    ErrorKind::FileSystem and EIO, where <what differs> is "N Bytes statt M", "größer als
//    M Bytes" or "Prüfsumme XXXXXXXX statt YYYYYYYY";
//  - "„<rel>“ kann vom Stick nicht zurückgelesen werden: <reason>. Bitte einen anderen
//    Stick verwenden." when its folder or the file cannot be opened or read (errno in
//    Code);
//  - ErrorKind::Cancelled with kCancelledMessage when the token stops the reading.
Status readBack(const CancelToken& token, const StickFolder& root, const std::vector<WrittenFile>& files,
                const ProgressFn& progress, FileSystem& fs = systemFiles());

}  // namespace pultwacht
