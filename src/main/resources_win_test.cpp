// Reads the resources of Pultwacht.exe back the way Windows does: the icon group the window
// and the links show, the manifest Windows applies at start, and the version Explorer shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// One entry of an icon group as it is stored in the resource (2-byte packing).
#pragma pack(push, 2)
struct GroupEntry {
  uint8_t Width, Height, Colors, Reserved;
  uint16_t Planes, BitCount;
  uint32_t Bytes;
  uint16_t Id;
};
struct GroupHeader {
  uint16_t Reserved, Type, Count;
};
#pragma pack(pop)
// The structs are filled by memcpy from the stored bytes, so their sizes must match the format
// exactly. With default alignment GroupEntry's 14 bytes would be padded to 16, and each entry
// after the first would be read from the wrong offset.
static_assert(sizeof(GroupEntry) == 14 && sizeof(GroupHeader) == 6);

constexpr int kIconGroup = 2;
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The program is expected in the folder of the running test: C:\out\tests.exe gives
// C:\out\Pultwacht.exe. A path without a separator leaves the bare file name, because npos + 1
// wraps to 0.
std::wstring programPath() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"Pultwacht.exe";
}

// Maps the program anew for each test that reads resources by name and type. The views handed out
// by resource() point into that mapping, so they must not be used after TearDown.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data, the program does not run and its imports are not resolved; only its
    // resources can be looked up.
    module_ = LoadLibraryExW(programPath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << narrow(programPath()) << " lässt sich nicht laden: " << GetLastError();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the handle can be null
    // here.
    if (module_) FreeLibrary(module_);
  }

  // Returns the stored bytes without copying them, or an empty view when any step of the lookup
  // fails; callers test for emptiness or size before they read.
  std::string_view resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return std::string_view(static_cast<const char*>(data), SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, IconGroupTwoHoldsEverySizeAtThirtyTwoBitsAndWindowsCanMakeEach) {
  const std::string_view group =
      resource(MAKEINTRESOURCEW(kIconGroup), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_GE(group.size(), sizeof(GroupHeader));
  GroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.Type, 1);  // icons, not cursors
  // Header and entries must fill the resource exactly: seven entries make 6 + 7 * 14 = 104 bytes.
  // This also keeps the loop's copies within the data, so it has to be an ASSERT.
  ASSERT_EQ(group.size(), sizeof(GroupHeader) + header.Count * sizeof(GroupEntry));

  std::set<int> sizes;
  for (int i = 0; i < header.Count; ++i) {
    GroupEntry e;
    std::memcpy(&e, group.data() + sizeof(GroupHeader) + i * sizeof(GroupEntry), sizeof e);
    // A byte cannot hold 256, so the icon format stores that side as 0.
    const int side = e.Width == 0 ? 256 : e.Width;
    EXPECT_EQ(e.Width, e.Height);
    EXPECT_EQ(e.BitCount, 32) << side << " px";
    sizes.insert(side);
    const std::string_view image = resource(MAKEINTRESOURCEW(e.Id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    // The entry repeats the size of the image it points to; a difference would mean that directory
    // and image do not belong together.
    ASSERT_EQ(image.size(), e.Bytes) << side << " px";
    if (image.starts_with("\x89PNG")) {
      // The width in the PNG's header (big-endian, after signature, length and "IHDR").
      ASSERT_GE(image.size(), 24u);
      // Signature, length and chunk type take 8 + 4 + 4 = 16 bytes. A width of 256 is stored as 00
      // 00 01 00, so b[2] << 8 yields it.
      const auto* b = reinterpret_cast<const unsigned char*>(image.data()) + 16;
      EXPECT_EQ((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3], side);
    } else {
      BITMAPINFOHEADER bmp;
      ASSERT_GE(image.size(), sizeof bmp);
      std::memcpy(&bmp, image.data(), sizeof bmp);
      EXPECT_EQ(bmp.biWidth, side);
      EXPECT_EQ(bmp.biHeight, 2 * side);  // colour and mask
      EXPECT_EQ(bmp.biBitCount, 32);
    }
  }
  // Compared as sets, so the order of the entries is free, but a missing or additional size fails.
  EXPECT_EQ(sizes, std::set<int>(std::begin(kSizes), std::end(kSizes)));

  // What the shell does to draw it: pick the entry for a size, make an icon of it.
  for (int side : kSizes) {
    SCOPED_TRACE(side);
    // Returns the id of the best match for the wanted size, or 0 on failure. The casts are there
    // because the API declares its input as non-const.
    const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(const_cast<char*>(group.data())), TRUE,
                                               side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    const std::string_view image = resource(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
    ASSERT_FALSE(image.empty());
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                          static_cast<DWORD>(image.size()), TRUE, 0x00030000, side, side,
                                          LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, side);
    EXPECT_EQ(colour.bmHeight, side);
    // GetIconInfo creates both bitmaps for the caller, and DestroyIcon does not free them, so each
    // is deleted separately.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST_F(ResourcesTest, ManifestIsTheOneWindowsAppliesAndCarriesItsValues) {
  int manifests = 0;
  EnumResourceNamesW(
      module_, MAKEINTRESOURCEW(24) /* RT_MANIFEST */,
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        // The lambda must stay without captures to convert to the callback pointer, so the
        // counter's address travels in the LONG_PTR argument. Returning TRUE continues the
        // enumeration, which lets a second manifest be counted.
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  // Id 1 is the one the loader reads for a program.
  const std::string manifest(resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));
  ASSERT_FALSE(manifest.empty());
  // Searched as plain text, so spacing and attribute order in the manifest count too. The version
  // is written out here and does not follow kAppVersion.
  const char* expected[] = {
      R"(name="Lumarik.Pultwacht" version="0.96.0.0")",
      "<description>Pultwacht</description>",
      R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
      R"(publicKeyToken="6595b64144ccf1df")",
      R"(<requestedExecutionLevel level="asInvoker")",
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
      ">true/pm</dpiAware>",
      ">PerMonitorV2, PerMonitor</dpiAwareness>",
  };
  for (const char* value : expected) EXPECT_NE(manifest.find(value), std::string::npos) << value;
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
}

// Works without the fixture, since the version functions open the file by its path.
TEST(ResourcesVersionTest, VersionResourceNamesTheProgramsVersion) {
  const std::wstring path = programPath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  // VerQueryValueW returns pointers into `info`, here and in the loop below, so the buffer must
  // outlive them and is not freed through them.
  void* fixedData = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixedData, &fixedSize));
  ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(fixedData);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word holds the major number and the low word the minor one: 0.96 is (0 << 16) | 96 =
  // 96. Like the manifest's version, it is a literal that has to change with the program's
  // version.
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 96u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);

  // The language block is part of each key; strings stored under a different block are not found,
  // and the lookup's ASSERT fails.
  const std::pair<const wchar_t*, std::string> strings[] = {
      {L"\\StringFileInfo\\040704b0\\ProductVersion", kAppVersion},
      {L"\\StringFileInfo\\040704b0\\FileVersion", kAppVersion},
      {L"\\StringFileInfo\\040704b0\\ProductName", "Pultwacht"},
      {L"\\StringFileInfo\\040704b0\\CompanyName", "Lumarik"},
      {L"\\StringFileInfo\\040704b0\\OriginalFilename", "Pultwacht.exe"},
  };
  for (const auto& [key, want] : strings) {
    void* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), key, &value, &chars)) << narrow(key);
    EXPECT_EQ(narrow(static_cast<const wchar_t*>(value)), want) << narrow(key);
  }
}

}  // namespace
}  // namespace pultwacht
