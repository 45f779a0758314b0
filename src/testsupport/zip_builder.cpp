/*
 * Builds ZIP archives for tests in two ways. writeZip hands a list of items to libzip, while
 * layStoredZip computes one stored entry's headers, CRC and offsets from its size and fill byte
 * and leaves the data out. StoredZip's bytes and writeTo then put the data between Head and Tail,
 * so an entry larger than memory can still be laid out.
 */
#include "testsupport/zip_builder.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace pultwacht::testkit {
namespace {

// All ones in a 32-bit or 16-bit field sends the reader to the zip64 value instead.
constexpr uint64_t kMarker32 = 0xFFFFFFFF;
constexpr uint64_t kMarker16 = 0xFFFF;
// Year since 1980 in the top 7 bits (43), month in the next 4 (12), day in the low 5 (1).
constexpr uint16_t kDosDate = 0x5781;  // 1 December 2023

// The CRC-32 of `count` bytes `fill`, by blocks: an entry may be far larger than memory.
uint32_t crcOfRepeated(char fill, uint64_t count) {
  constexpr uint64_t kBlock = uint64_t{1} << 20;
  const std::string block(kBlock, fill);
  const auto crcOf = [&block](uint64_t n) {
    return crc32(0L, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
  };
  // One full block is hashed once and its CRC joined on per repetition: 2.5 MiB takes two joins
  // and one more for the 524288 bytes left.
  const uLong blockCrc = crcOf(kBlock);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (uint64_t i = 0; i < count / kBlock; ++i)
    crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(kBlock));
  const uint64_t rest = count % kBlock;
  if (rest > 0) crc = crc32_combine(crc, crcOf(rest), static_cast<z_off_t>(rest));
  return static_cast<uint32_t>(crc);
}

// The zip64 extra field with both sizes of a stored entry.
std::string zip64Sizes(uint64_t size) {
  return littleEndian(1, 2) + littleEndian(16, 2) + littleEndian(size, 8) + littleEndian(size, 8);
}

}  // namespace

void writeZip(const std::string& path, const std::vector<ZipItem>& items) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr) << "libzip error " << err;
  for (const ZipItem& e : items) {
    if (e.Kind == ZipItem::Folder) {
      ASSERT_GE(zip_dir_add(za, e.Name.c_str(), ZIP_FL_ENC_RAW), 0) << e.Name << ": " << zip_strerror(za);
      continue;
    }
    // The final 0 keeps ownership here: libzip reads Data only in zip_close, so `items` must stay
    // unchanged until then.
    zip_source_t* src = zip_source_buffer(za, e.Data.data(), e.Data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t idx = zip_file_add(za, e.Name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << e.Name << ": " << zip_strerror(za);
    const zip_int32_t method = e.Method == ZipMethod::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), method, 0), 0);
    if (e.Kind == ZipItem::Symlink) {
      // A Unix symbolic link (file type 0120000) with mode 0777, as a ZIP made on Linux holds it.
      const zip_uint32_t attributes = zip_uint32_t{0120777} << 16;
      ASSERT_EQ(
          zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, attributes),
          0);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::string littleEndian(uint64_t value, int width) {
  std::string bytes(static_cast<size_t>(width), '\0');
  putLittleEndian(bytes, 0, value, width);
  return bytes;
}

void putLittleEndian(std::string& bytes, size_t at, uint64_t value, int width) {
  // `bytes` must already reach at + width; 0x031E in two bytes becomes 1E 03.
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

StoredZip layStoredZip(const std::string& name, uint64_t dataSize, char fill, Zip64 zip64,
                       const std::string& comment) {
  const auto le = littleEndian;
  const bool bigSizes = zip64 == Zip64::Sizes;
  const uint64_t shownSize = bigSizes ? kMarker32 : dataSize;
  const uint64_t needed = bigSizes ? 45 : 10;
  const std::string extra = bigSizes ? zip64Sizes(dataSize) : "";
  const uint32_t crc = crcOfRepeated(fill, dataSize);

  StoredZip z;
  z.DataSize = dataSize;
  z.Fill = fill;
  z.Head = le(0x04034b50, 4) + le(needed, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(kDosDate, 2) + le(crc, 4) +
           le(shownSize, 4) + le(shownSize, 4) + le(name.size(), 2) + le(extra.size(), 2) + name + extra;
  z.DirectoryAt = z.Head.size() + dataSize;
  std::string& t = z.Tail;
  // The high byte 3 of 0x031E marks a Unix maker, which is what gives the mode in the attributes'
  // upper half its meaning.
  t = le(0x02014b50, 4) + le(0x031E, 2) + le(needed, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(kDosDate, 2) +
      le(crc, 4) + le(shownSize, 4) + le(shownSize, 4) + le(name.size(), 2) + le(extra.size(), 2) + le(0, 2) +
      le(0, 2) + le(0, 2) + le(0100644u << 16, 4) + le(0, 4) + name + extra;
  // Taken before the end records are appended to `t`, since they must not count as directory.
  const uint64_t directorySize = t.size();
  if (zip64 != Zip64::No) {
    z.Zip64EndAt = z.DirectoryAt + t.size();
    // 44 is the 56-byte record less its signature and this size field (4 + 8).
    t += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(1, 8) + le(1, 8) +
         le(directorySize, 8) + le(z.DirectoryAt, 8);
    z.LocatorAt = z.DirectoryAt + t.size();
    t += le(0x07064b50, 4) + le(0, 4) + le(z.Zip64EndAt, 8) + le(1, 4);
  }
  z.EndAt = z.DirectoryAt + t.size();
  if (zip64 != Zip64::No)
    t += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(kMarker16, 2) + le(kMarker16, 2) + le(kMarker32, 4) +
         le(kMarker32, 4);
  else
    t += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2) + le(directorySize, 4) +
         le(z.DirectoryAt, 4);
  t += le(comment.size(), 2) + comment;
  return z;
}

StoredZip storedZipOfSize(size_t totalSize, Zip64 zip64, const std::string& comment) {
  const StoredZip empty = layStoredZip("a.bin", 0, 'd', zip64, comment);
  // Field widths don't depend on the data size, so an empty entry measures the overhead: without
  // zip64 or comment 35 + 73 = 108, so a total of 200 leaves 92 for data.
  const size_t overhead = empty.Head.size() + empty.Tail.size();
  EXPECT_GE(totalSize, overhead);
  return layStoredZip("a.bin", totalSize - overhead, 'd', zip64, comment);
}

std::string StoredZip::bytes() const {
  return Head + std::string(static_cast<size_t>(DataSize), Fill) + Tail;
}

void StoredZip::writeTo(const std::string& path) const {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Head;
    if (Fill != '\0') out << std::string(static_cast<size_t>(DataSize), Fill);
  }
  // The stream above is closed by now, so Head is written out before the file is lengthened; the
  // added range reads as zeros, and append mode puts Tail after it.
  if (Fill == '\0') std::filesystem::resize_file(path, Head.size() + DataSize);  // the data: a hole
  std::ofstream(path, std::ios::binary | std::ios::app) << Tail;
}

}  // namespace pultwacht::testkit
