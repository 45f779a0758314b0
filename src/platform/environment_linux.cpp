#include "platform/environment.h"

#include <cstdlib>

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
  return e;
}

Environment processEnvironment() {
  Environment e = environmentFrom([](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  });
  e.Http = newCurlHttpClient();
  e.Desktop = newDesktopShell(e.ShellLog);
  return e;
}

}  // namespace pultwacht
