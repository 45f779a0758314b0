/*
 * Copies the process's variables into a map, has environmentFrom work out the values from it, then
 * adds the HTTP client and the shell, which depend on those values.
 */
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/environment.h"

namespace pultwacht {

Environment processEnvironment(const ProxyResolverMaker& systemProxies) {
  // One copy of the variables as they are now; nothing reads the process's own later.
  auto vars = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    const size_t eq = entry.find('=');
    // Splits at the first "=", so "A=b=c" gives A the value "b=c"; of two entries with one name
    // the first stays.
    if (eq != std::string_view::npos) vars->emplace(entry.substr(0, eq), entry.substr(eq + 1));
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
