#include "platform/webview2_loader_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/fake_vendor.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

fs::path widePath(const std::string& utf8) {
  return fs::path(widen(utf8));
}

// Only a version folder of four numbers with a major version the host can use counts; the
// folder may be given with its path and a trailing separator.
TEST(WebView2Loader, VersionFolders) {
  const struct {
    const wchar_t* folder;
    bool usable;
  } cases[] = {
      {L"C:\\Programme\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91", true},
      {L"C:\\x\\86.0.616.0\\", true},
      {L"86.0.616.0", true},
      {L"C:\\x\\85.0.564.70", false},  // older than the API the host declares
      {L"C:\\x\\120.0.2210", false},
      {L"C:\\x\\120.0.2210.91.1", false},
      {L"C:\\x\\120.0.x.91", false},
      {L"C:\\x\\120..2210.91", false},
      {L"C:\\x\\", false},
      {L"", false},
      {L"C:\\x\\1200000000000.0.0.0", false},  // a number beyond any version: no overflow either
  };
  for (const auto& c : cases) EXPECT_EQ(isUsableWebView2Version(c.folder), c.usable) << narrow(c.folder);
}

TEST(WebView2Loader, TheBrowserDllLiesInTheVersionFoldersX64Folder) {
  EXPECT_EQ(webView2DllIn(L"C:\\rt\\120.0.1.2"),
            L"C:\\rt\\120.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(webView2DllIn(L"C:\\rt\\120.0.1.2\\"),
            L"C:\\rt\\120.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

// A stand-in runtime's folder is taken only when it is absolute, names a usable version and
// holds the DLL; nothing else (the registry) is looked at then.
TEST(WebView2Loader, TheStandInFolderIsTakenOnlyWhenItHoldsTheDll) {
  testkit::TempDir tmp;
  const fs::path base = widePath(tmp.path());
  const fs::path good = base / L"120.0.2210.91";
  const fs::path old = base / L"85.0.1.1";
  const fs::path empty = base / L"121.0.1.1";
  for (const fs::path& v : {good, old}) {
    fs::create_directories(v / L"EBWebView" / L"x64");
    std::ofstream(v / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll") << "MZ";
  }
  fs::create_directories(empty);

  const std::optional<std::wstring> found = findWebView2Runtime(good.wstring());
  ASSERT_TRUE(found);
  EXPECT_EQ(fs::path(*found), good / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  EXPECT_FALSE(findWebView2Runtime(old.wstring())) << "too old";
  EXPECT_FALSE(findWebView2Runtime(empty.wstring())) << "no DLL";
  EXPECT_FALSE(findWebView2Runtime(L"120.0.2210.91")) << "relative";
}

// A DLL that is none, or lacks the runtime's entry point, fails the creation at once: the
// handler is never called and the window reports the runtime as missing.
TEST(WebView2Loader, CreationFailsWithoutTheRuntimesEntryPoint) {
  testkit::TempDir tmp;
  const fs::path notADll = widePath(tmp.path()) / L"EmbeddedBrowserWebView.dll";
  std::ofstream(notADll) << "kein Programm";
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring otherDll = std::wstring(system) + L"\\version.dll";
  for (const std::wstring& dll : {notADll.wstring(), otherDll})
    EXPECT_TRUE(FAILED(createWebView2Environment(dll, L"", nullptr))) << narrow(dll);
}

}  // namespace
}  // namespace pultwacht
