/*
 * Lays out a stored ZIP as a prefix and a suffix held in memory around a virtual middle, and
 * serves views of them by offset. The constructor works in a fixed order: it settles the zip64
 * switches and the big entry's size, builds the block, derives the big CRC, then writes Head and
 * at last Tail, which needs the offsets noted while Head grew. The length constants and the put
 * functions describe the same records, once as sizes and once as bytes, so they must change
 * together or the archive misses its requested size.
 */
#include "zip_image.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

#include "names.h"

namespace pultwacht::fakevendor {

namespace {

// A 32-bit size or offset with this value means "read the zip64 record", so a real value equal to
// it already needs zip64; hence the tests use >= and not >.
constexpr uint32_t kMarker32 = 0xFFFFFFFFu;
constexpr uint16_t kVersionStored = 20;  // 2.0: folders and stored files
constexpr uint16_t kVersionZip64 = 45;   // 4.5: zip64 extensions
constexpr uint16_t kMadeByUnix = (3 << 8) | kVersionZip64;
// 14 November 2023, 12:00, in MS-DOS form: every entry gets the same time, so the bytes
// depend on nothing but the name and the size.
constexpr uint16_t kDosTime = 12 << 11;
constexpr uint16_t kDosDate = ((2023 - 1980) << 9) | (11 << 5) | 14;

constexpr size_t kLocalHeader = 30;
constexpr size_t kCentralHeader = 46;
constexpr size_t kZip64Extra = 4 + 16;  // both sizes; the big entry's offset always fits
constexpr size_t kEnd = 22;
constexpr size_t kZip64End = 56 + 20;  // zip64 end record and its locator

struct SmallEntry {
  std::string Name;
  std::string Data;
  bool Folder = false;
};

void put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}
void put64(std::string& out, uint64_t v) {
  put32(out, uint32_t(v & 0xFFFFFFFFu));
  put32(out, uint32_t(v >> 32));
}

uint32_t crcOf(std::string_view data) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// CRC-32 of `count` copies of a block, by doubling: O(log count) combines.
uint32_t crcOfRepeats(uint32_t blockCrc, uint64_t blockLen, uint64_t count) {
  // With count 5, binary 101, the result takes one copy, the power doubles to two and then four
  // copies, and the result takes those four. The order does not matter because the copies are
  // equal.
  uint32_t result = 0;  // CRC of the empty sequence
  uint32_t power = blockCrc;
  uint64_t powerLen = blockLen;
  while (count > 0) {
    if (count & 1) result = uint32_t(crc32_combine(result, power, z_off_t(powerLen)));
    count >>= 1;
    if (count > 0) {
      power = uint32_t(crc32_combine(power, power, z_off_t(powerLen)));
      powerLen *= 2;
    }
  }
  return result;
}

std::string makeBlock(std::string_view fileName, size_t size) {
  std::string block(size, '\0');
  // An xorshift state of zero would stay zero for ever and give a block of zeros; the set bit
  // rules that out.
  uint64_t state = nameHash(fileName) | 1;
  size_t i = 0;
  // xorshift64*: fast, and incompressible enough that nobody mistakes it for padding.
  for (; i + 8 <= size; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const uint64_t v = state * 0x2545F4914F6CDD1DULL;
    for (int b = 0; b < 8; ++b) block[i + size_t(b)] = char((v >> (8 * b)) & 0xFF);
  }
  for (; i < size; ++i) block[i] = char(i * 131 + 7);
  return block;
}

std::vector<SmallEntry> smallEntries(std::string_view fileName) {
  const auto match = matchPackage(fileName);
  const std::string version = match ? match->Version : "unbekannt";
  const std::string name(fileName);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(nameHash(fileName)));
  return {
      {"grandMA3/", "", true},
      {"grandMA3/LIESMICH.txt",
       "grandMA3 Softwarepaket\n"
       "Datei: " +
           name +
           "\n"
           "Version: " +
           version +
           "\n\n"
           "Bitte lesen Sie vor dem Update die Release Notes.\n"
           "Den Inhalt dieses Ordners unverändert auf einen FAT32-formatierten USB-Stick kopieren.\n",
       false},
      {"grandMA3/version.txt", version + "\n", false},
      {"grandMA3/update/", "", true},
      {"grandMA3/update/manifest.json",
       "{\n  \"file\": \"" + name + "\",\n  \"version\": \"" + version + "\",\n  \"id\": \"" + hash +
           "\"\n}\n",
       false},
  };
}

constexpr std::string_view kBigName = "grandMA3/update/image.bin";

void putLocalHeader(std::string& out, std::string_view name, uint32_t crc, uint64_t size, bool zip64) {
  put32(out, 0x04034b50);
  put16(out, zip64 ? kVersionZip64 : kVersionStored);
  // No flag announces a trailing data descriptor, so CRC and sizes must be final before the
  // entry's data is sent.
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, zip64 ? kMarker32 : uint32_t(size));
  put32(out, zip64 ? kMarker32 : uint32_t(size));
  put16(out, uint16_t(name.size()));
  put16(out, zip64 ? uint16_t(kZip64Extra) : 0);
  out += name;
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, size);
    put64(out, size);
  }
}

void putCentralHeader(std::string& out, std::string_view name, uint32_t crc, uint64_t size, uint64_t offset,
                      bool folder, bool zip64) {
  put32(out, 0x02014b50);
  put16(out, kMadeByUnix);
  put16(out, zip64 ? kVersionZip64 : kVersionStored);
  put16(out, 0);
  put16(out, 0);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, zip64 ? kMarker32 : uint32_t(size));
  put32(out, zip64 ? kMarker32 : uint32_t(size));
  put16(out, uint16_t(name.size()));
  put16(out, zip64 ? uint16_t(kZip64Extra) : 0);
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  // Unix mode in the high half; the DOS folder bit too, for readers that only look there.
  put32(out, folder ? ((040755u << 16) | 0x10u) : (0100644u << 16));
  // Stays a plain 32-bit value even for the zip64 entry, since only the small entries precede it;
  // the extra field therefore holds just the two sizes.
  put32(out, uint32_t(offset));
  out += name;
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, size);
    put64(out, size);
  }
}

}  // namespace

ZipImage::ZipImage(std::string_view fileName, uint64_t totalSize) {
  const std::vector<SmallEntry> entries = smallEntries(fileName);
  const uint64_t entryCount = entries.size() + 1;

  uint64_t smallLocal = 0;
  uint64_t smallCentral = 0;
  for (const auto& e : entries) {
    smallLocal += kLocalHeader + e.Name.size() + e.Data.size();
    smallCentral += kCentralHeader + e.Name.size();
  }

  // The zip64 records change the overhead, which changes the big entry's size, which can
  // decide whether they are needed. Switch each on when needed and keep it on: an
  // unnecessary zip64 record is still a valid archive.
  uint64_t headSize = 0;
  // Kept after the loop because the end records state it; it has to match the bytes the central
  // headers add to Tail.
  uint64_t centralSize = 0;
  // Each switch can only go from off to on, so at most two rounds change anything and a third
  // settles the sizes.
  for (int round = 0; round < 4; ++round) {
    headSize = smallLocal + kLocalHeader + kBigName.size() + (Zip64Entry ? kZip64Extra : 0);
    centralSize = smallCentral + kCentralHeader + kBigName.size() + (Zip64Entry ? kZip64Extra : 0);
    const uint64_t overhead = headSize + centralSize + kEnd + (Zip64End ? kZip64End : 0);
    BigSize = totalSize > overhead ? totalSize - overhead : 0;
    const bool needEntry = BigSize >= kMarker32;
    // A request of 0xFFFFFFFF + 800 puts the directory 382 above the marker (800 less 396 for the
    // directory and 22 for the end record), so Zip64End turns on while BigSize stays below the
    // marker. The 76 bytes this adds in the next round leave it at 306.
    const bool needEnd = headSize + BigSize >= kMarker32 || centralSize >= kMarker32;
    if ((needEntry && !Zip64Entry) || (needEnd && !Zip64End)) {
      Zip64Entry = Zip64Entry || needEntry;
      Zip64End = Zip64End || needEnd;
      continue;
    }
    break;
  }

  Block = makeBlock(fileName, size_t(std::min<uint64_t>(kBlockSize, BigSize)));
  uint32_t bigCrc = 0;
  // An empty big entry has an empty block, so the division below must be skipped; its CRC stays
  // zero.
  if (BigSize > 0) {
    const uint32_t blockCrc = crcOf(Block);
    const uint64_t whole = BigSize / Block.size();
    const uint64_t rest = BigSize % Block.size();
    bigCrc = crcOfRepeats(blockCrc, Block.size(), whole);
    if (rest > 0) {
      bigCrc = uint32_t(crc32_combine(bigCrc, crcOf(std::string_view(Block).substr(0, rest)), z_off_t(rest)));
    }
  }

  std::vector<uint64_t> offsets;
  std::vector<uint32_t> crcs;
  for (const auto& e : entries) {
    // Taken before the header is written: the directory has to point at the header, not at the
    // data.
    offsets.push_back(Head.size());
    crcs.push_back(crcOf(e.Data));
    putLocalHeader(Head, e.Name, crcs.back(), e.Data.size(), false);
    Head += e.Data;
  }
  const uint64_t bigOffset = Head.size();
  putLocalHeader(Head, kBigName, bigCrc, BigSize, Zip64Entry);

  const uint64_t centralOffset = Head.size() + BigSize;
  for (size_t i = 0; i < entries.size(); ++i) {
    putCentralHeader(Tail, entries[i].Name, crcs[i], entries[i].Data.size(), offsets[i], entries[i].Folder,
                     false);
  }
  putCentralHeader(Tail, kBigName, bigCrc, BigSize, bigOffset, false, Zip64Entry);

  if (Zip64End) {
    const uint64_t endRecordOffset = centralOffset + Tail.size();
    put32(Tail, 0x06064b50);
    // 56 bytes less the signature and this field itself, 4 + 8.
    put64(Tail, 44);  // size of the rest of this record
    put16(Tail, kMadeByUnix);
    put16(Tail, kVersionZip64);
    put32(Tail, 0);  // this disk
    put32(Tail, 0);  // disk with the central directory
    put64(Tail, entryCount);
    put64(Tail, entryCount);
    put64(Tail, centralSize);
    put64(Tail, centralOffset);
    put32(Tail, 0x07064b50);  // locator
    put32(Tail, 0);
    put64(Tail, endRecordOffset);
    put32(Tail, 1);  // total disks
  }
  // Comes after the locator, because readers search for this record from the end of the archive
  // and look for the locator right before it.
  put32(Tail, 0x06054b50);
  put16(Tail, 0);
  put16(Tail, 0);
  put16(Tail, uint16_t(entryCount));
  put16(Tail, uint16_t(entryCount));
  put32(Tail, uint32_t(centralSize));
  put32(Tail, centralOffset >= kMarker32 ? kMarker32 : uint32_t(centralOffset));
  put16(Tail, 0);  // comment
}

// The view ends at the border of its part or block, so callers advance by its length. An offset
// equal to size() gives an empty view; a larger one is not allowed, as the last subtraction would
// wrap. Views live as long as the image.
std::span<const char> ZipImage::chunkAt(uint64_t offset) const {
  if (offset < Head.size()) return {Head.data() + offset, Head.size() - offset};
  offset -= Head.size();
  if (offset < BigSize) {
    const uint64_t inBlock = offset % Block.size();
    const uint64_t len = std::min<uint64_t>(Block.size() - inBlock, BigSize - offset);
    return {Block.data() + inBlock, size_t(len)};
  }
  offset -= BigSize;
  return {Tail.data() + offset, Tail.size() - offset};
}

}  // namespace pultwacht::fakevendor
