// The install on Windows, read back the way Windows and the shell read it: the program
// folder, the registry values, and the links through the shell's own link object.
#include <gtest/gtest.h>
#include <windows.h>
// The shell's link object builds on windows.h.
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/version.h"
#include "install/install.h"
#include "install/processes.h"
#include "install/program_entry.h"
#include "install/program_files.h"
#include "install/shortcuts.h"
#include "platform/folders.h"
#include "platform/test_win_process.h"
#include "testsupport/fake_vendor.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ChildProcess;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(pathOf(path), ec));
}

void writeAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(pathOf(path).parent_path());
  std::ofstream(pathOf(path), std::ios::binary) << bytes;
}

std::string readAll(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pathOf(folder))) {
    const std::u8string n = e.path().filename().u8string();
    names.emplace_back(n.begin(), n.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file below `root` with its content, to compare a tree before and after.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(pathOf(root))) {
    const std::u8string rel = fs::relative(e.path(), pathOf(root)).u8string();
    out[std::string(rel.begin(), rel.end())] =
        e.is_regular_file() ? readAll(narrow(e.path().wstring())) : "<folder>";
  }
  return out;
}

bool waitUntil(const std::function<bool()>& done) {
  // Generous: under Wine a new cmd.exe and its ping take a few seconds to start.
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// A registry value as the tests read it back.
std::optional<std::wstring> textValue(const std::string& key, const wchar_t* name) {
  wchar_t buf[4096];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, widen(key).c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}
std::optional<DWORD> numberValue(const std::string& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, widen(key).c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}
bool keyExists(const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}
void setText(const std::string& key, const wchar_t* name, const std::wstring& value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, widen(key).c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A link file as the shell reads it.
struct LinkFacts {
  std::wstring Target, Arguments, Folder, IconFile, Description;
  int IconIndex = -1;
};
std::optional<LinkFacts> readLink(const std::string& path) {
  ComPtr<IShellLinkW> link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid())))
    return std::nullopt;
  ComPtr<IPersistFile> file = link.query<IPersistFile>();
  std::optional<LinkFacts> out;
  if (file && SUCCEEDED(file->Load(widen(path).c_str(), STGM_READ))) {
    LinkFacts f;
    wchar_t buf[MAX_PATH * 4];
    if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) f.Target = buf;
    if (SUCCEEDED(link->GetArguments(buf, MAX_PATH * 4))) f.Arguments = buf;
    if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 4))) f.Folder = buf;
    if (SUCCEEDED(link->GetIconLocation(buf, MAX_PATH * 4, &f.IconIndex))) f.IconFile = buf;
    if (SUCCEEDED(link->GetDescription(buf, MAX_PATH * 4))) f.Description = buf;
    out = f;
  }
  return out;
}

// A user below a fresh temporary folder with the folders Windows gives a profile, keys of
// its own below HKEY_CURRENT_USER in place of the Run and Uninstall keys, and a program to
// install: a copy of the tests' helper program, which really runs.
class WindowsInstallTest : public ::testing::Test {
 protected:
  WindowsInstallTest() : WindowsInstallTest("Jürgen Groß") {}
  explicit WindowsInstallTest(const std::string& user) {
    dirs_.Home = tmp_.file(user);
    dirs_.Config = dirs_.Home + "\\AppData\\Roaming";
    dirs_.Data = dirs_.Home + "\\AppData\\Local";
    dirs_.Desktop = dirs_.Home + "\\Desktop";
    dirs_.Documents = dirs_.Home + "\\Documents";
    dirs_.StartMenu = dirs_.Config + "\\Microsoft\\Windows\\Start Menu\\Programs";
    place_ = installPlace(dirs_);
    static std::atomic<int> counter{0};
    keys_ =
        "Software\\PultwachtTest\\" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    place_.RunKey = keys_ + "\\Run";
    place_.UninstallKey = keys_ + "\\Uninstall\\Pultwacht";
    source_.Program = tmp_.file("Downloads\\Pultwacht.exe");
    fs::create_directories(pathOf(source_.Program).parent_path());
    fs::copy_file(pathOf(testkit::besideTestProgram("processes_test_child.exe")), pathOf(source_.Program));
  }
  ~WindowsInstallTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(keys_).c_str()); }

  void makeUserData() {
    writeAll(downloads() + "\\grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(downloads() + "\\Release_Notes.pdf", "%PDF");
    writeAll(dirs_.Documents + "\\Stapelo\\Wachtfirmware\\grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(dirs_.Documents + "\\Stapelo\\Vielfalto\\vielfalto.json", "{\"group\":\"Vielfalto\"}");
    writeAll(dirs_.Config + "\\Stapelo\\settings.json", "{}");
  }
  std::string downloads() const { return dirs_.Home + "\\Downloads\\grandMA3"; }
  std::map<std::string, std::string> userData() const {
    std::map<std::string, std::string> all;
    for (const std::string& root : {downloads(), dirs_.Documents, dirs_.Config + "\\Stapelo"})
      for (auto& [k, v] : snapshot(root)) all[root + "\\" + k] = v;
    return all;
  }

  // The shell's link objects want COM on the test's thread, from first to last.
  ComScope com_;
  testkit::TempDir tmp_;
  Folders dirs_;
  InstallPlace place_;
  InstallSource source_;
  std::string keys_;
};

TEST(WindowsInstallPlace, NamesTheFoldersLinksAndKeysOfAnInstallation) {
  Folders f;
  f.Home = "C:\\Users\\Jürgen";
  f.Config = "C:\\Users\\Jürgen\\AppData\\Roaming";
  f.Data = "C:\\Users\\Jürgen\\AppData\\Local";
  f.Desktop = "D:\\Schreibtisch";
  f.StartMenu = "C:\\Users\\Jürgen\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
  const InstallPlace p = installPlace(f);
  const std::pair<std::string, std::string> expected[] = {
      {p.Dir, "C:\\Users\\Jürgen\\AppData\\Local\\Programs\\Pultwacht"},
      {p.Program, "C:\\Users\\Jürgen\\AppData\\Local\\Programs\\Pultwacht\\Pultwacht.exe"},
      {p.VersionFile, "C:\\Users\\Jürgen\\AppData\\Local\\Programs\\Pultwacht\\version.txt"},
      {p.WebViewData, "C:\\Users\\Jürgen\\AppData\\Local\\Pultwacht"},
      {p.MenuEntry,
       "C:\\Users\\Jürgen\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Pultwacht.lnk"},
      {p.DesktopEntry, "D:\\Schreibtisch\\Pultwacht.lnk"},
      {p.RunKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
      {p.UninstallKey, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pultwacht"},
      // Nothing of these on Windows: the window and the icons are inside the program.
      {p.Module, ""},
      {p.CommandLink, ""},
      {p.IconsDir, ""},
      {p.AutostartEntry, ""},
  };
  for (const auto& [got, want] : expected) EXPECT_EQ(got, want);
  EXPECT_TRUE(placeKnown(p));

  // Without a start menu folder (no profile) nothing may land in the current folder.
  f.StartMenu.clear();
  EXPECT_EQ(installPlace(f).MenuEntry, "");
  EXPECT_EQ(placeKnown(installPlace(f)).error().Kind, ErrorKind::NotConfigured);
}

TEST_F(WindowsInstallTest, AFirstInstallPutsEverythingInPlace) {
  ASSERT_TRUE(doInstall(place_, source_, {true, true}));

  EXPECT_EQ(namesIn(place_.Dir), (std::vector<std::string>{"Pultwacht.exe", "version.txt"}));
  EXPECT_EQ(readAll(place_.Program), readAll(source_.Program));
  EXPECT_EQ(readAll(place_.VersionFile), kAppVersion);
  EXPECT_EQ(readAll(place_.VersionFile).size(), 9u);
  EXPECT_EQ(installedVersion(place_), kAppVersion);

  // The list of installed programs.
  const std::wstring exe = widen(place_.Program);
  const std::pair<const wchar_t*, std::wstring> texts[] = {
      {L"DisplayName", L"Pultwacht"},
      {L"DisplayVersion", widen(kAppVersion)},
      {L"Publisher", L"Lumarik"},
      {L"DisplayIcon", exe + L",0"},
      {L"InstallLocation", widen(place_.Dir)},
      {L"UninstallString", L"\"" + exe + L"\" --uninstall"},
  };
  for (const auto& [name, want] : texts)
    EXPECT_EQ(textValue(place_.UninstallKey, name), want) << narrow(name);
  EXPECT_EQ(numberValue(place_.UninstallKey, L"NoModify"), 1u);
  EXPECT_EQ(numberValue(place_.UninstallKey, L"NoRepair"), 1u);
  EXPECT_EQ(numberValue(place_.UninstallKey, L"EstimatedSize"), fs::file_size(pathOf(place_.Program)) / 1024);

  // The start at logon: the quoted program, so a folder with blanks still starts the right
  // file with the one argument.
  EXPECT_EQ(textValue(place_.RunKey, L"Pultwacht"), L"\"" + exe + L"\" --autostart");
  EXPECT_TRUE(autostartEnabled(place_));

  for (const std::string& link : {place_.MenuEntry, place_.DesktopEntry}) {
    SCOPED_TRACE(link);
    const std::optional<LinkFacts> facts = readLink(link);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->Target, exe);
    EXPECT_EQ(facts->Arguments, L"");
    EXPECT_EQ(facts->Folder, widen(place_.Dir));
    EXPECT_EQ(facts->IconFile, exe);
    EXPECT_EQ(facts->IconIndex, 0);
    EXPECT_EQ(facts->Description, L"Pultwacht");
    EXPECT_TRUE(entryIsOurs(link, place_.Program));
  }
  // Only the link itself beside the user's other links: no temporary name is left.
  EXPECT_EQ(namesIn(dirs_.Desktop), std::vector<std::string>{"Pultwacht.lnk"});
  EXPECT_TRUE(desktopEnabled(place_));
}

TEST_F(WindowsInstallTest, AnUpdateWithTheBoxesUntickedRemovesTheirEntriesAndKeepsTheRest) {
  ASSERT_TRUE(doInstall(place_, source_, {true, true}));
  ASSERT_TRUE(doInstall(place_, source_, {false, false}));
  EXPECT_FALSE(exists(place_.DesktopEntry));
  EXPECT_FALSE(desktopEnabled(place_));
  EXPECT_EQ(textValue(place_.RunKey, L"Pultwacht"), std::nullopt);
  EXPECT_FALSE(autostartEnabled(place_));
  // The Start menu's link is always there.
  EXPECT_TRUE(readLink(place_.MenuEntry));
  EXPECT_EQ(textValue(place_.UninstallKey, L"DisplayName"), L"Pultwacht");
  // Switching off what is not there succeeds.
  EXPECT_TRUE(setDesktop(place_, OnOff::Off));
  EXPECT_TRUE(setAutostart(place_, OnOff::Off));
}

// A failing step ends the install there: what came before stays, nothing after it happens.
TEST_F(WindowsInstallTest, AFailingDesktopLinkStopsBeforeTheAutostartAndTheRegistration) {
  writeAll(dirs_.Desktop, "a file where the desktop folder should be");
  const Status installed = doInstall(place_, source_, {true, true});
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().Message.starts_with("Verknüpfung konnte nicht angelegt werden: "))
      << installed.error().Message;
  EXPECT_EQ(readAll(place_.Program), readAll(source_.Program));
  EXPECT_TRUE(readLink(place_.MenuEntry));
  EXPECT_EQ(textValue(place_.RunKey, L"Pultwacht"), std::nullopt);
  EXPECT_FALSE(keyExists(place_.UninstallKey));
}

TEST_F(WindowsInstallTest, AutostartCountsAnyTextValueWhereverItPointsButNoNumber) {
  setText(place_.RunKey, L"Pultwacht", L"\"D:\\elsewhere\\Pultwacht.exe\" --autostart");
  EXPECT_TRUE(autostartEnabled(place_));
  const DWORD one = 1;
  RegSetKeyValueW(HKEY_CURRENT_USER, widen(place_.RunKey).c_str(), L"Pultwacht", REG_DWORD, &one, sizeof one);
  EXPECT_FALSE(autostartEnabled(place_));
}

TEST_F(WindowsInstallTest, AnUpdateReplacesTheProgramWhileACopyOfItRuns) {
  ASSERT_TRUE(doInstall(place_, source_, {false, false}));
  // The next version: the same program with more bytes behind it.
  writeAll(tmp_.file("v2\\Pultwacht.exe"), readAll(source_.Program) + "version 2");
  source_.Program = tmp_.file("v2\\Pultwacht.exe");

  // A copy that Windows will not let go of its file: the file is moved aside, the new one
  // takes its name, and the copy runs on.
  {
    ChildProcess running(place_.Program, {"wait"});
    ASSERT_TRUE(running.running());
    ASSERT_TRUE(copyFile(source_.Program, place_.Program));
    EXPECT_EQ(readAll(place_.Program), readAll(source_.Program));
    EXPECT_TRUE(exists(place_.Program + ".old"));
    EXPECT_FALSE(exists(place_.Program + ".new"));
    EXPECT_TRUE(running.running());
  }

  // The install itself ends the running copies of exactly the installed file first.
  ChildProcess installed(place_.Program, {"wait"});
  ChildProcess elsewhere(source_.Program, {"wait"});
  ASSERT_TRUE(installed.running());
  ASSERT_TRUE(doInstall(place_, source_, {false, false}));
  EXPECT_FALSE(installed.running());
  EXPECT_TRUE(elsewhere.running());
  EXPECT_EQ(readAll(place_.Program), readAll(source_.Program));
  EXPECT_EQ(namesIn(place_.Dir), (std::vector<std::string>{"Pultwacht.exe", "version.txt"}));
}

TEST_F(WindowsInstallTest, UninstallingRemovesWhatTheInstallCreatedAndKeepsTheUsersData) {
  makeUserData();
  ASSERT_TRUE(doInstall(place_, source_, {true, true}));
  std::string folder;
  for (char c : downloads()) folder += c == '\\' ? std::string("\\\\") : std::string(1, c);
  writeAll(place_.SettingsFile, "{\"download_dir\": \"" + folder + "\"}");
  writeAll(place_.WebViewData + "\\" + kWebViewFolder + "\\EBWebView\\Local State", "{}");
  writeAll(place_.WebViewData + "\\" + kWebViewFolder + "-Setup\\EBWebView\\Local State", "{}");
  const auto before = userData();
  ASSERT_FALSE(before.empty());

  const Status removed = doUninstall(place_, 0s);
  ASSERT_TRUE(removed) << removed.error().Message;
  // At once: the entries, the registration and the settings.
  EXPECT_FALSE(exists(place_.MenuEntry));
  EXPECT_FALSE(exists(place_.DesktopEntry));
  EXPECT_EQ(textValue(place_.RunKey, L"Pultwacht"), std::nullopt);
  EXPECT_FALSE(keyExists(place_.UninstallKey));
  EXPECT_FALSE(exists(place_.SettingsDir));
  // From the removal after the program has ended: the program folder and the web views'.
  EXPECT_TRUE(waitUntil([&] { return !exists(place_.Dir) && !exists(place_.WebViewData); }));
  EXPECT_TRUE(exists(dirs_.Data));
  EXPECT_EQ(userData(), before);
}

TEST_F(WindowsInstallTest, SomeoneElsesEntriesOfTheSameNameStay) {
  const std::string other = tmp_.file("Andere\\Pultwacht.exe");
  writeAll(other, "another program");
  ASSERT_TRUE(createShortcut(place_.MenuEntry, other, EntryKind::Menu));
  setText(place_.RunKey, L"Pultwacht", L"\"" + widen(other) + L"\" --autostart");
  setText(place_.UninstallKey, L"UninstallString", L"\"" + widen(other) + L"\" --uninstall");
  EXPECT_FALSE(entryIsOurs(place_.MenuEntry, place_.Program));

  const Status removed = doUninstall(place_, 0s);
  ASSERT_TRUE(removed) << removed.error().Message;
  EXPECT_TRUE(readLink(place_.MenuEntry));
  EXPECT_TRUE(textValue(place_.RunKey, L"Pultwacht"));
  EXPECT_TRUE(textValue(place_.UninstallKey, L"UninstallString"));
}

TEST_F(WindowsInstallTest, UninstallingWhenNothingIsInstalledIsSilentAndHarmless) {
  EXPECT_EQ(installedVersion(place_), "");
  const Status removed = doUninstall(place_, 0s);
  EXPECT_TRUE(removed) << removed.error().Message;
  EXPECT_FALSE(exists(place_.Dir));
  EXPECT_FALSE(keyExists(place_.UninstallKey));
  EXPECT_FALSE(exists(place_.MenuEntry));
}

// A profile whose name holds what cmd.exe reads as commands, variables and escapes: the
// removal after the uninstall still takes exactly our folders. A variable named in the path
// is set, so that expanding it would remove something else or nothing.
class WindowsInstallOddNameTest : public WindowsInstallTest {
 protected:
  WindowsInstallOddNameTest() : WindowsInstallTest("a & b %PWTEST_ELSE% ^c !PWTEST_ELSE! (d)") {}
};

TEST_F(WindowsInstallOddNameTest, TheRemovalTakesFolderNamesLiterally) {
  const std::string keep = tmp_.file("keep");
  writeAll(keep + "\\AppData\\Local\\Pultwacht\\WebView\\x", "kept");
  writeAll(keep + "\\AppData\\Local\\Programs\\Pultwacht\\Pultwacht.exe", "kept");
  SetEnvironmentVariableW(L"PWTEST_ELSE", widen(keep).c_str());
  ASSERT_TRUE(doInstall(place_, source_, {true, true}));
  writeAll(place_.WebViewData + "\\" + kWebViewFolder + "\\EBWebView\\Local State", "{}");

  const Status removed = doUninstall(place_, 0s);
  ASSERT_TRUE(removed) << removed.error().Message;
  EXPECT_TRUE(waitUntil([&] { return !exists(place_.Dir) && !exists(place_.WebViewData); }));
  SetEnvironmentVariableW(L"PWTEST_ELSE", nullptr);
  EXPECT_EQ(readAll(keep + "\\AppData\\Local\\Pultwacht\\WebView\\x"), "kept");
  EXPECT_EQ(readAll(keep + "\\AppData\\Local\\Programs\\Pultwacht\\Pultwacht.exe"), "kept");
  EXPECT_TRUE(exists(dirs_.Data));
}

// Below their common folder the removal takes only names of our own making: a name cmd
// would read as more than a name is refused, and nothing is started or removed.
TEST(WindowsDelayedRemoval, RefusesNamesThatAreNotOurs) {
  testkit::TempDir tmp;
  for (const char* odd : {"a&b", "50%", "x^y", "hi!", "(a)", "ü"}) {
    SCOPED_TRACE(odd);
    const std::string folder = tmp.file(odd);
    writeAll(folder + "\\Pultwacht.exe", "x");
    DelayedRemoval what;
    what.Files = {folder + "\\Pultwacht.exe"};
    what.Folders = {folder, tmp.file("plain")};
    EXPECT_EQ(startDelayedRemoval(0s, what).error().Kind, ErrorKind::InvalidInput);
    EXPECT_TRUE(exists(folder + "\\Pultwacht.exe"));
  }
}

}  // namespace
}  // namespace pultwacht
