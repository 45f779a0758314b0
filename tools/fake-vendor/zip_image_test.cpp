// Generated archives: exact sizes, valid CRCs, content from the name, zip64 past 4 GiB.
#include <gtest/gtest.h>

#include "test_support.h"
#include "zip_image.h"

namespace pultwacht::fakevendor {
namespace {

using testing::materialise;
using testing::verifyZip;
using testing::zipEntryText;

struct SizeCase {
  uint64_t Requested;
  const char* Why;
};

class FakeVendorZipSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FakeVendorZipSizes, HasTheRequestedSizeAndVerifies) {
  const ZipImage image("grandMA3_stick_v2.2.1.1.zip", GetParam().Requested);
  const std::string bytes = materialise(image);
  EXPECT_EQ(bytes.size(), GetParam().Requested);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));

  const auto entries = verifyZip(bytes);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  uint64_t payload = 0;
  for (const auto& e : *entries) payload += e.Size;
  // The big entry is the last one written to the directory, so back() finds it.
  EXPECT_EQ(entries->back().Name, "grandMA3/update/image.bin");
  EXPECT_EQ(entries->back().Size, image.bigEntrySize());
  // Apart from their data, the six entries cost 300 bytes of local headers and names, 396 of
  // directory and 22 of end record, 718 in all, so a much wider gap would mean the filler falls
  // short.
  EXPECT_LT(bytes.size() - payload, 2000u) << "the big entry fills the archive";
  EXPECT_FALSE(image.hasZip64Entry());
  EXPECT_FALSE(image.hasZip64End());
}

// Test names come from the size, so two cases must not ask for the same one.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FakeVendorZipSizes,
    ::testing::Values(SizeCase{50000, "the small fault"}, SizeCase{102400, "exactly the client's floor"},
                      SizeCase{307200, "the default size"},
                      SizeCase{ZipImage::kBlockSize * 3 + 12345, "several blocks and a partial one"},
                      SizeCase{ZipImage::kBlockSize + 1000, "one block plus a few bytes past the headers"}),
    [](const auto& named) { return "bytes" + std::to_string(named.param.Requested); });

// The fixed parts alone exceed 10 bytes, so the constructor sets the big entry to zero rather than
// subtract below zero, and the archive still has to open.
TEST(FakeVendorZip, TooSmallARequestGivesTheSmallestCompleteArchive) {
  const ZipImage image("grandMA3_stick_v2.2.1.1.zip", 10);
  EXPECT_EQ(image.bigEntrySize(), 0u);
  EXPECT_GT(image.size(), 10u);
  const auto entries = verifyZip(materialise(image));
  ASSERT_TRUE(entries.has_value()) << entries.error();
}

TEST(FakeVendorZip, ContentFollowsTheName) {
  const std::string a = materialise(ZipImage("grandMA3_stick_v2.2.1.1.zip", 200000));
  // A second image built from the same arguments must give the same bytes, which rules out clocks
  // and random seeds in the generator.
  EXPECT_EQ(a, materialise(ZipImage("grandMA3_stick_v2.2.1.1.zip", 200000)));
  const std::string b = materialise(ZipImage("grandMA3_onPC_win_v2.2.1.1.zip", 200000));
  EXPECT_NE(a, b);
  EXPECT_EQ(zipEntryText(a, "grandMA3/version.txt"), "2.2.1.1\n");
  const auto readme = zipEntryText(b, "grandMA3/LIESMICH.txt");
  ASSERT_TRUE(readme.has_value());
  EXPECT_NE(readme->find("grandMA3_onPC_win_v2.2.1.1.zip"), std::string::npos);
}

// Proves the verification can fail: libzip must notice a changed data byte by its CRC.
TEST(FakeVendorZip, VerificationNoticesACorruptByte) {
  std::string bytes = materialise(ZipImage("grandMA3_stick_v2.2.1.1.zip", 150000));
  // Byte 75000 lies in the big entry, as headers and texts take far less space. The flipped bit
  // leaves sizes and structure intact, so only the CRC can reveal it.
  bytes[bytes.size() / 2] ^= 0x01;
  const auto entries = verifyZip(bytes);
  ASSERT_FALSE(entries.has_value());
  EXPECT_NE(entries.error().find("image.bin"), std::string::npos) << "error: " << entries.error();
}

// Past 4 GiB the archive needs zip64 records. Read through a libzip source callback, so
// the test never holds the archive in memory; libzip still reads every byte for the CRC.
struct Zip64Case {
  uint64_t Requested;
  bool Zip64Entry;
  const char* Why;
};

class FakeVendorZip64 : public ::testing::TestWithParam<Zip64Case> {};

TEST_P(FakeVendorZip64, OpensAndVerifiesWithLibzip) {
  const ZipImage image("grandMA3_v2.2.1.1_full_package.zip", GetParam().Requested);
  EXPECT_EQ(image.size(), GetParam().Requested);
  EXPECT_TRUE(image.hasZip64End());
  EXPECT_EQ(image.hasZip64Entry(), GetParam().Zip64Entry);
  const auto entries = verifyZip(image);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(entries->back().Size, image.bigEntrySize());
}

// The 800 case sits in a narrow window: from 418 above the marker on, the directory offset needs
// zip64, but the entry itself needs it only once the request exceeds the marker by the whole
// overhead, headers and texts included. Changing the texts or names in the archive moves the upper
// edge.
INSTANTIATE_TEST_SUITE_P(Zip64, FakeVendorZip64,
                         ::testing::Values(
                             // The big entry still fits 32 bits, but the central directory starts past 4 GiB.
                             Zip64Case{0xFFFFFFFFULL + 800, false, "only the end records need zip64"},
                             Zip64Case{(4ULL << 30) + 5 * ZipImage::kBlockSize + 77, true,
                                       "the entry itself is over 4 GiB"}),
                         [](const auto& named) {
                           // The two cases differ in this flag, which keeps the names unique;
                           // another case would need a name of its own.
                           return named.param.Zip64Entry ? std::string("BigEntry")
                                                         : std::string("EndRecordsOnly");
                         });

}  // namespace
}  // namespace pultwacht::fakevendor
