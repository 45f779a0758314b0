// A ZIP archive of any size, generated from a file name and never stored whole.
//
// The archive holds a small "grandMA3/" folder tree whose texts name the file, followed by
// one large entry that fills the archive up to the requested size. All entries are stored
// (not compressed), so the large entry is a pseudo-random block, derived from the name,
// repeated as often as needed; its CRC-32 is computed from the block's CRC with
// crc32_combine, without touching the repeated bytes. Sizes and offsets beyond 4 GiB get
// zip64 records. The archive is complete and its CRCs are correct, so ZIP readers accept it.
//
// Immutable after construction: share it between threads freely.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "body.h"

namespace pultwacht::fakevendor {

class ZipImage final : public Body {
 public:
  // An archive of exactly `totalSize` bytes; when that is too small for the fixed entries,
  // of the smallest size they need (the large entry is then empty).
  ZipImage(std::string_view fileName, uint64_t totalSize);

  uint64_t size() const override { return Head.size() + BigSize + Tail.size(); }
  std::span<const char> chunkAt(uint64_t offset) const override;

  uint64_t bigEntrySize() const { return BigSize; }
  bool hasZip64Entry() const { return Zip64Entry; }
  bool hasZip64End() const { return Zip64End; }

  // Bytes of the repeated block; a sender never needs more than this at once.
  static constexpr uint64_t kBlockSize = 1 << 20;

 private:
  std::string Head;   // local headers and data of the small entries, then the big entry's header
  std::string Block;  // the unit the big entry repeats
  uint64_t BigSize = 0;
  std::string Tail;  // central directory and end records
  bool Zip64Entry = false;
  bool Zip64End = false;
};

}  // namespace pultwacht::fakevendor
