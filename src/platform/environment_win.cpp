#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>

#include "platform/environment.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// Windows' variable names are the same in any letter case ("Path" is "PATH").
struct NoCase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const char x = lower(a[i]), y = lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

}  // namespace

Environment processEnvironment(const ProxyResolverMaker& systemProxies) {
  // One copy of the variables as they are now, read as UTF-16 and kept as UTF-8; nothing
  // reads the process's own later.
  auto vars = std::make_shared<std::map<std::string, std::string, NoCase>>();
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring_view entry(p);
      // "=C:=C:\\…" entries keep the drives' current folders: not variables.
      const size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring_view::npos)
        vars->emplace(narrow(entry.substr(0, eq)), narrow(entry.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
  }
  Environment e = environmentFrom([vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars->find(name);
    if (it == vars->end()) return std::nullopt;
    return it->second;
  });
  HttpOptions http;
  if (!e.ProxyFromVariables && systemProxies) http.Proxies = systemProxies();
  e.Http = newCurlHttpClient(std::move(http));
  e.DesktopShell = newDesktopShell(e.ShellLog);
  return e;
}

}  // namespace pultwacht
