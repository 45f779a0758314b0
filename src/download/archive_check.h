// The full check of an archive whose bytes came in more than one transfer: every entry is
// read to its end through libzip, which compares each entry's CRC-32 with its data only
// when a read reaches the end of the entry. A continued download is checked this way
// before it gets its name, since bytes from two runs can disagree anywhere in the file,
// not only at its end; a download in one piece keeps checkZip's cheaper look at the end.
//
// The archive is read through the open file's handle (util/zip_reader.h), never by name,
// so what is checked is exactly what will be renamed. Synchronous, on the caller's thread; the token is
// looked at between reads. Memory stays at one read buffer for any size of archive.
#pragma once

#include "download/part_file.h"
#include "util/cancel.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kDamagedZipLead = "ZIP-Datei ist beschädigt";

// Fails with ErrorKind::InvalidInput, "ZIP-Datei ist beschädigt: <entry>: <reason>" (or
// without an entry where the directory itself is broken; the reason in German,
// util/zip_errors.h), at the first entry whose data does not match its CRC or cannot be read;
// ErrorKind::Cancelled when the token stops it; a read error of the file as the file gives it.
Status checkEveryEntry(const ReadableFile& file, const CancelToken& token);

}  // namespace pultwacht
