// Test support: ZIP archives for the tests of the readers (the download's checks, the
// stick's unpacking, the ZIP reader itself). Two ways to make one:
//  - writeZip: any entries, deflated or stored, folders and entries marked as symbolic
//    links, written by libzip's own write API, as a real packer would;
//  - layStoredZip: one stored entry laid out by hand, field by field, with where each part
//    starts, so a test can break exactly one thing, or give an entry over 4 GiB whose data
//    is a hole in a sparse file.
//
// Plain functions, for one test thread at a time; failures are reported through gtest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pultwacht::testkit {

// ---- Through libzip ---------------------------------------------------------------------

enum class ZipMethod { Deflate, Store };

struct ZipItem {
  enum Type { File, Folder, Symlink };
  std::string Name;
  std::string Data;
  Type Kind = File;
  ZipMethod Method = ZipMethod::Deflate;
};

inline ZipItem storedItem(std::string name, std::string data) {
  return ZipItem{std::move(name), std::move(data), ZipItem::File, ZipMethod::Store};
}
inline ZipItem folderItem(std::string name) {
  return ZipItem{std::move(name), "", ZipItem::Folder};
}

// Writes `items` in this order to a new archive at `path` (one there is replaced). Names
// are stored as given (raw). A Symlink is a file whose data is the link's text, marked
// with the Unix mode 0120777 as a ZIP made on Linux marks it.
void writeZip(const std::string& path, const std::vector<ZipItem>& items);

// The method number of the old "implode" method (6), which libzip cannot read: for
// patching an entry's header so that its method is one no reader takes.
inline constexpr uint16_t kImplodeMethod = 6;

// ---- By hand ----------------------------------------------------------------------------

// `width` bytes of `value`, least significant first, as every ZIP field is stored.
std::string littleEndian(uint64_t value, int width);
// Overwrites the `width` bytes at `at` of `bytes` with `value`, least significant first.
void putLittleEndian(std::string& bytes, size_t at, uint64_t value, int width);

enum class Zip64 {
  No,       // the 32-bit fields only
  Records,  // also a zip64 end record and its locator; the end record's fields all marked
  Sizes,    // that, and the entry's sizes in zip64 extra fields (an entry of 4 GiB or more)
};

// One stored entry named `name` holding `dataSize` bytes `fill`, in the layout a writer
// gives it: local header, data, central directory, the zip64 records where asked for, the
// end record and its comment. The data itself is left out (Head + data + Tail is the file),
// so a test may write it as a hole; the offsets count in the whole file.
struct StoredZip {
  std::string Head;  // the local header, up to the data
  uint64_t DataSize = 0;
  char Fill = '\0';
  std::string Tail;  // from the central directory to the end of the file
  uint64_t DirectoryAt = 0;
  uint64_t Zip64EndAt = 0;  // with Zip64 records only
  uint64_t LocatorAt = 0;   // likewise
  uint64_t EndAt = 0;

  // The whole file in memory; for archives that fit into it.
  std::string bytes() const;
  // Writes the file, the data a hole when Fill is '\0' (a sparse file where the file
  // system has them), else written out.
  void writeTo(const std::string& path) const;
};

StoredZip layStoredZip(const std::string& name, uint64_t dataSize, char fill, Zip64 zip64 = Zip64::No,
                       const std::string& comment = "");

// A stored archive of exactly `totalSize` bytes: one entry "a.bin" of 'd's sized to fill
// what the headers and `comment` leave.
StoredZip storedZipOfSize(size_t totalSize, Zip64 zip64 = Zip64::No, const std::string& comment = "");

}  // namespace pultwacht::testkit
