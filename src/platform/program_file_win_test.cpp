/*
 * Checks the program's path against what Windows reports for this process, and the folder
 * comparison against real folders with non-ASCII names.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/program_file.h"
#include "testsupport/fake_vendor.h"
#include "util/files.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

TEST(ProgramFile, IsTheFileThisProcessRuns) {
  Expected<std::string> self = runningProgramFile();
  ASSERT_TRUE(self) << self.error().Message;
  ASSERT_GE(self->size(), 3u);
  // A drive path such as "C:\" has ":\" at positions 1 and 2; the long-path form "\\?\C:\" would
  // have "\?" there.
  EXPECT_EQ(self->substr(1, 2), ":\\") << *self;
  EXPECT_TRUE(self->ends_with("platform_test.exe")) << *self;
  std::wstring module(32768, L'\0');
  // The call returns the length without the closing null, so resizing drops the unused rest of the
  // buffer before the comparison.
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  EXPECT_EQ(*self, narrow(module));
}

TEST(ProgramFile, SameFolderInAnySpellingOfItsPath) {
  testkit::TempDir tmp;
  // A u8string is read as UTF-8; a plain std::string would go through the ANSI code page and could
  // garble the folder's name.
  const std::wstring base =
      std::filesystem::path(std::u8string(tmp.path().begin(), tmp.path().end())).wstring();
  std::filesystem::create_directories(std::filesystem::path(base) / L"Jürgen" / L"Bin");
  std::filesystem::create_directories(std::filesystem::path(base) / L"andere");
  const std::string real = narrow(base + L"\\Jürgen\\Bin");
  EXPECT_TRUE(sameFolder(real, real + "\\"));
  EXPECT_TRUE(sameFolder(real, narrow(base + L"\\JÜRGEN\\bin")));  // names compare without case
  EXPECT_TRUE(sameFolder(real, narrow(base + L"\\Jürgen\\.\\x\\..\\Bin")));
  EXPECT_FALSE(sameFolder(real, narrow(base + L"\\andere")));
  EXPECT_FALSE(sameFolder(real, narrow(base + L"\\fehlt\\Bin")));
}

}  // namespace
}  // namespace pultwacht
