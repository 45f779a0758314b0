// The parts of environment.h that are the same on every system.
#include "platform/environment.h"

namespace pultwacht {
namespace {

// Empty pieces are dropped: with ":" as separator, "/a::/b:" gives "/a" and "/b", and an empty
// list gives no folders.
std::vector<std::string> splitPaths(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(kPathListSeparator, start);
    if (end == std::string::npos) end = list.size();
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The D-Bus specification's address of the system bus when no variable names another.
constexpr const char* kSystemBusSocket = "unix:path=/var/run/dbus/system_bus_socket";

}  // namespace

Environment environmentFrom(const EnvLookup& env) {
  Environment e;
  e.Dirs = foldersFrom(env);
  e.VendorUrl = env("PULTWACHT_VENDOR_URL").value_or("");
  e.TestPage = env("PULTWACHT_TESTPAGE").value_or("");
  e.StapeloSettings = env("PULTWACHT_STAPELO_SETTINGS").value_or("");
  e.TestSticks = splitPaths(env("PULTWACHT_TEST_STICKS").value_or(""));
  e.ShellLog = env("PULTWACHT_SHELL_LOG").value_or("");
  e.ShellAnswersYes = env("PULTWACHT_SHELL_ANSWER").value_or("") == "yes";
  e.WebViewRuntime = env("PULTWACHT_WEBVIEW2_RUNTIME").value_or("");
  e.SystemBus = env("PULTWACHT_SYSTEM_BUS").value_or("");
  // Testing for empty rather than unset lets a variable set to "" fall through to the next source.
  if (e.SystemBus.empty()) e.SystemBus = env("DBUS_SYSTEM_BUS_ADDRESS").value_or("");
  if (e.SystemBus.empty()) e.SystemBus = kSystemBusSocket;
  // Any non-empty value switches the marks on, even "0".
  e.BenchMarks = !env("PULTWACHT_BENCH_MARKS").value_or("").empty();
  for (const char* name : kProxyVariables)
    if (!env(name).value_or("").empty()) e.ProxyFromVariables = true;
  // Keeps the lookup itself, so whatever it captures must stay valid as long as this Environment
  // or a copy of it.
  e.Vars = env;
  return e;
}

// The asker made for a shell log holds its own share of the shell and a copy of the answer, so it
// does not depend on `env` staying alive; without a shell it still answers.
MessageAsker askerFor(const Environment& env) {
  if (env.ShellLog.empty()) return messageBox;
  return [shell = env.DesktopShell, yes = env.ShellAnswersYes](const std::string& text, MessageStyle) {
    if (shell) shell->showMessage(text);
    return yes ? MessageAnswer::Yes : MessageAnswer::No;
  };
}

}  // namespace pultwacht
