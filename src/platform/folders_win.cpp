#include <windows.h>
// The shell's headers build on windows.h.
#include <shlobj.h>

#include <string_view>

#include "platform/folders.h"
#include "util/files.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

bool separator(char c) {
  return c == '\\' || c == '/';
}

// "C:\…" or "C:/…", or a UNC path "\\server\share…". Not "C:x" (relative to the drive's
// current folder) and not "\x" (relative to the current drive): both would make a path of
// ours depend on where the program was started.
bool absolute(std::string_view path) {
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2]))
    return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

// Without the separators at the end, except the one of a drive's root ("C:\").
std::string trimmed(std::string path) {
  while (path.size() > 3 && separator(path.back())) path.pop_back();
  return path;
}

std::string shellFolder(KnownFolder which) {
  const KNOWNFOLDERID* id = nullptr;
  switch (which) {
    case KnownFolder::Profile:
      id = &FOLDERID_Profile;
      break;
    case KnownFolder::RoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::LocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::Desktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::Documents:
      id = &FOLDERID_Documents;
      break;
    case KnownFolder::Programs:
      id = &FOLDERID_Programs;
      break;
  }
  PWSTR wide = nullptr;
  std::string out;
  if (id && SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &wide)) && wide)
    out = narrow(wide);
  CoTaskMemFree(wide);
  return out;
}

}  // namespace

Folders foldersFrom(const EnvLookup& env) {
  return foldersFrom(env, &shellFolder);
}

Folders foldersFrom(const EnvLookup& env, const KnownFolderLookup& lookup) {
  // Only an absolute answer counts; anything else is no answer.
  auto known = [&lookup](KnownFolder which) {
    const std::string path = lookup(which);
    return absolute(path) ? trimmed(path) : std::string();
  };
  // The variable when it holds an absolute path; otherwise the shell's known folder. A
  // missing or relative value never turns into a path below the current folder.
  auto variableOrKnown = [&](const char* name, KnownFolder which) {
    const std::string v = env(name).value_or("");
    return absolute(v) ? trimmed(v) : known(which);
  };
  Folders f;
  f.Home = variableOrKnown("USERPROFILE", KnownFolder::Profile);
  f.Config = variableOrKnown("APPDATA", KnownFolder::RoamingAppData);
  f.Data = variableOrKnown("LOCALAPPDATA", KnownFolder::LocalAppData);
  // The shell knows where the user moved these to; no variable names them.
  f.Desktop = known(KnownFolder::Desktop);
  f.Documents = known(KnownFolder::Documents);
  // Without the shell's answer (a profile whose folder entries are damaged, a service's
  // account), the place Windows gives it by default: Stapelo's groups live below it.
  if (f.Documents.empty() && !f.Home.empty()) f.Documents = joinPath(f.Home, "Documents");
  f.StartMenu = known(KnownFolder::Programs);
  // The single instance is a named mutex here; nothing of ours needs a runtime folder, but
  // the value keeps the same meaning as elsewhere.
  f.Runtime = f.Data.empty() ? std::string() : joinPath(f.Data, "Pultwacht");
  return f;
}

bool samePath(const std::string& a, const std::string& b) {
  // Windows names compare without regard to letter case, as the file system does.
  const std::wstring wa = widen(cleanPath(a)), wb = widen(cleanPath(b));
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace pultwacht
