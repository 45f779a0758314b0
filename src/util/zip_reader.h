// A ZIP archive read through a file the caller has already opened with the file seam
// (util/file_system.h): libzip reads the open File at positions and never opens anything by
// name, so what is read is exactly the file the caller opened and looked at. The one place
// that drives libzip; the download's whole-archive check and the stick's unpacking both
// read through it.
//
// Each entry's data is compared with its CRC-32 by the read that reaches the entry's end,
// so a caller that wants the check reads every entry to its end (0). Memory stays at what
// libzip keeps of the central directory plus the caller's buffer.
//
// Errors come as values whose message is only the German reason (zip_errors.h), for the
// caller's sentence in front:
//  - ErrorKind::InvalidInput (Code 0) when the archive is damaged or uses what cannot be
//    read (a compression or encryption method libzip does not know);
//  - when reading the file itself failed, the kind of errorKindFor, the errno in Code and
//    "Lesefehler: <systemErrorText>";
//  - ErrorKind::Generic when memory ran out before libzip could even start.
//
// Threading: a ZipReader and the entries opened from it belong to one thread, like the File
// it reads, which must stay open and untouched by anyone else while the reader lives. An
// entry must not outlive its reader. Readers of different files share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// How much is checked when the archive is opened.
enum class ZipChecks {
  // The central directory only. A name may stand twice (the later entry wins, as unzip
  // has it); each entry's local header is looked at when the entry is opened.
  Directory,
  // Also every local header against the directory, and no name twice, before anything is
  // read: what a reader further on (the stick's unpacking, Stapelo) relies on.
  Consistency,
};

// An entry as the central directory describes it.
struct ZipEntryInfo {
  std::string Name;              // as stored, in UTF-8 (an old archive's CP437 converted)
  std::optional<uint64_t> Size;  // the uncompressed size, where the directory gives it
  std::optional<uint32_t> Crc;   // the CRC-32 of the data, likewise
};

class ZipReader;

// One entry open for reading its data from the start.
class ZipEntryReader {
 public:
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;
  ~ZipEntryReader();

  // Up to `count` uncompressed bytes into `buf`; 0 at the end of the entry. The read that
  // reaches the end fails (InvalidInput, "Prüfsumme falsch, ...") when the data does not
  // match the CRC. A deflated entry is inflated to its real end, whatever size the
  // directory declares: a caller that trusts the declared size bounds what it takes.
  Expected<size_t> read(char* buf, size_t count);

 private:
  friend class ZipReader;
  struct Handle;
  explicit ZipEntryReader(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

class ZipReader {
 public:
  // Opens the archive that `file` holds, reading it at positions only (the file's own
  // position stays where it is). `file` is borrowed and must outlive the reader.
  static Expected<ZipReader> open(File& file, ZipChecks checks);

  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The number of entries in the central directory; they are numbered from 0.
  uint64_t entryCount() const;
  // Entry `index`'s name, size and CRC.
  Expected<ZipEntryInfo> entry(uint64_t index) const;
  // Opens entry `index` for reading. Fails (InvalidInput) for an entry whose local header
  // is broken or whose method cannot be read, before a byte of data is read.
  Expected<ZipEntryReader> openEntry(uint64_t index) const;

 private:
  friend class ZipEntryReader;
  struct State;
  explicit ZipReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pultwacht
