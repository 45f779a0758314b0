#include "platform/environment.h"

#include <unistd.h>

#include <map>
#include <memory>

namespace pultwacht {
namespace {

std::vector<std::string> splitPaths(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

Environment environmentFrom(const EnvLookup& env) {
  Environment e;
  e.Dirs = foldersFrom(env);
  e.VendorUrl = env("PULTWACHT_VENDOR_URL").value_or("");
  e.TestPage = env("PULTWACHT_TESTPAGE").value_or("");
  e.StapeloSettings = env("PULTWACHT_STAPELO_SETTINGS").value_or("");
  e.TestSticks = splitPaths(env("PULTWACHT_TEST_STICKS").value_or(""));
  e.ShellLog = env("PULTWACHT_SHELL_LOG").value_or("");
  e.BenchMarks = !env("PULTWACHT_BENCH_MARKS").value_or("").empty();
  e.Vars = env;
  return e;
}

Environment processEnvironment() {
  // One copy of the variables as they are now; nothing reads the process's own later.
  auto vars = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    const size_t eq = entry.find('=');
    if (eq != std::string_view::npos) vars->emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  Environment e = environmentFrom([vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars->find(name);
    if (it == vars->end()) return std::nullopt;
    return it->second;
  });
  e.Http = newCurlHttpClient();
  e.DesktopShell = newDesktopShell(e.ShellLog);
  return e;
}

}  // namespace pultwacht
