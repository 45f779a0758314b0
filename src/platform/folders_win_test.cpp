#include <gtest/gtest.h>
#include <windows.h>
// The shell's header builds on windows.h.
#include <shlobj.h>

#include <map>

#include "platform/folders.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// A lookup over a fixed table, as the process environment would answer.
EnvLookup vars(std::map<std::string, std::string> table) {
  return [table = std::move(table)](std::string_view name) -> std::optional<std::string> {
    auto it = table.find(std::string(name));
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

std::string known(const KNOWNFOLDERID& id) {
  PWSTR wide = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &wide))) out = narrow(wide);
  CoTaskMemFree(wide);
  return out;
}

bool absolute(const std::string& p) {
  return (p.size() >= 3 && p[1] == ':' && p[2] == '\\') || p.starts_with("\\\\");
}

TEST(Folders, FollowTheVariables) {
  const Folders f = foldersFrom(vars({{"USERPROFILE", "D:\\Benutzer\\Jürgen Groß"},
                                      {"APPDATA", "D:\\Benutzer\\Jürgen Groß\\AppData\\Roaming\\"},
                                      {"LOCALAPPDATA", "\\\\server\\profile\\Local"}}));
  EXPECT_EQ(f.Home, "D:\\Benutzer\\Jürgen Groß");
  EXPECT_EQ(f.Config, "D:\\Benutzer\\Jürgen Groß\\AppData\\Roaming");
  EXPECT_EQ(f.Data, "\\\\server\\profile\\Local");
  // Desktop and documents come from the shell, whatever the variables say.
  EXPECT_EQ(f.Desktop, known(FOLDERID_Desktop));
  EXPECT_EQ(f.Documents, known(FOLDERID_Documents));
  EXPECT_TRUE(absolute(f.Documents)) << f.Documents;
  EXPECT_EQ(f.StartMenu, known(FOLDERID_Programs));
  EXPECT_TRUE(absolute(f.StartMenu)) << f.StartMenu;
}

// A missing variable, or one that would name a place relative to the current folder or the
// current drive, gives the shell's known folder: never a path below where we were started.
TEST(Folders, WithoutAnAbsoluteVariableTheKnownFolderCounts) {
  const std::string profile = known(FOLDERID_Profile);
  const std::string roaming = known(FOLDERID_RoamingAppData);
  const std::string local = known(FOLDERID_LocalAppData);
  ASSERT_TRUE(absolute(profile) && absolute(roaming) && absolute(local))
      << profile << " " << roaming << " " << local;
  for (const char* value : {static_cast<const char*>(nullptr), "", "AppData", ".\\AppData", "C:AppData",
                            "\\Users\\anna", "/Users/anna", "%APPDATA%"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    std::map<std::string, std::string> table;
    if (value) table = {{"USERPROFILE", value}, {"APPDATA", value}, {"LOCALAPPDATA", value}};
    const Folders f = foldersFrom(vars(table));
    EXPECT_EQ(f.Home, profile);
    EXPECT_EQ(f.Config, roaming);
    EXPECT_EQ(f.Data, local);
    EXPECT_FALSE(f.webviewDataDir().empty());
    EXPECT_EQ(f.webviewDataDir().rfind(local, 0), 0u) << f.webviewDataDir();
    EXPECT_TRUE(f.webviewDataDir().ends_with("\\Pultwacht\\WebView2")) << f.webviewDataDir();
  }
}

// A shell that cannot give the documents folder (a damaged profile, a service's account):
// Stapelo's groups still land where Windows keeps documents by default, below the profile
// folder; with no profile folder either, there is no documents folder rather than a
// relative one.
TEST(Folders, WithoutTheShellsDocumentsFolderTheProfilesDocumentsStandIn) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::map<KnownFolder, std::string> shell;  // what the stand-in shell knows
    std::string documents;
  };
  const Case cases[] = {
      {"the shell fails, the variable names the profile",
       {{"USERPROFILE", "D:\\Benutzer\\Jürgen Groß\\"}},
       {{KnownFolder::Profile, "C:\\Users\\other"}},
       "D:\\Benutzer\\Jürgen Groß\\Documents"},
      {"the shell fails, the profile from the shell",
       {},
       {{KnownFolder::Profile, "C:\\Users\\anna"}},
       "C:\\Users\\anna\\Documents"},
      {"the shell gives a relative answer",
       {{"USERPROFILE", "C:\\Users\\anna"}},
       {{KnownFolder::Documents, "Dokumente"}},
       "C:\\Users\\anna\\Documents"},
      {"the shell knows it",
       {{"USERPROFILE", "C:\\Users\\anna"}},
       {{KnownFolder::Documents, "E:\\Ablage\\Dokumente\\"}},
       "E:\\Ablage\\Dokumente"},
      {"no profile anywhere", {{"USERPROFILE", "Users\\anna"}}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Folders f = foldersFrom(vars(c.vars), [&c](KnownFolder which) {
      auto it = c.shell.find(which);
      return it == c.shell.end() ? std::string() : it->second;
    });
    EXPECT_EQ(f.Documents, c.documents);
  }
}

TEST(SamePath, ComparesWithoutLetterCaseAfterCleaning) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:/Users/Anna/AppData", "c:/users/anna/appdata", true},
      {"C:/Users/Jürgen", "C:/USERS/JÜRGEN", true},
      {"C:/Users/anna/x/../b", "C:/Users/anna/b", true},
      {"C:/Users/anna/b", "C:/Users/anna/bc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace pultwacht
