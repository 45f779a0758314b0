// The program's environment: everything it takes from the process it runs in, worked out
// once in main and passed down. Nothing below main reads a process variable.
//
// Variables of ours:
//   PULTWACHT_VENDOR_URL        scheme, host and port that stand in for the vendor's site
//   PULTWACHT_TESTPAGE          a saved download page read instead of the network
//   PULTWACHT_STAPELO_SETTINGS  Stapelo's settings file instead of its usual place
//   PULTWACHT_TEST_STICKS       folders presented as removable sticks (separated by
//                               kPathListSeparator: ":" on Linux, ";" on Windows)
//   PULTWACHT_SHELL_LOG         tests: desktop calls are written here instead of run
//   PULTWACHT_SHELL_ANSWER      tests, with the shell log: "yes" answers the questions the
//                               program asks Yes (default No)
//   PULTWACHT_WEBVIEW2_RUNTIME  tests, Windows: the version folder of a stand-in WebView2
//                               runtime, looked at instead of the installed runtime's
//   PULTWACHT_SYSTEM_BUS        tests: the D-Bus address asked instead of the system bus
//                               (a private bus with a stand-in for udisks2)
//   PULTWACHT_BENCH_MARKS       benchmarks: the program prints the moments of its start-up
//                               steps (util/start_marks.h)
//
// The proxy variables (kProxyVariables) are libcurl's: when one is set, they choose the
// proxy as they always did and the system's settings are not asked.
//
// Built on the first thread before any other starts; afterwards only read, so it may be
// shared by reference with every thread. The HTTP client and the shell are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/shell.h"
#include "util/http.h"

namespace pultwacht {

struct Environment {
  Folders Dirs;
  std::string VendorUrl;        // empty: the real site
  std::string TestPage;         // empty: the network
  std::string StapeloSettings;  // empty: Stapelo's usual place
  std::vector<std::string> TestSticks;
  std::string ShellLog;
  bool ShellAnswersYes = false;
  std::string WebViewRuntime;
  // Where the system's services (udisks2, for ejecting a stick) are asked: PULTWACHT_SYSTEM_BUS,
  // else DBUS_SYSTEM_BUS_ADDRESS, else the system bus's well-known socket. Unused on Windows.
  std::string SystemBus;
  bool BenchMarks = false;
  // One of kProxyVariables is set: they choose the proxy, not the system's settings.
  bool ProxyFromVariables = false;
  // The process's variables, for the few paths that name them (Stapelo's "$HOME/…").
  EnvLookup Vars;
  std::shared_ptr<HttpClient> Http;
  // The desktop's shell (open a path, reveal a file, a message box); not a folder: the
  // desktop folder is Dirs.Desktop.
  std::shared_ptr<Shell> DesktopShell;
};

// What separates the folders of a list in one variable, as PATH does on this system.
#if defined(_WIN32)
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

// The variables through which libcurl takes a proxy, in the spellings it reads.
inline constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The values of the variables, without the services (Http and DesktopShell stay empty).
Environment environmentFrom(const EnvLookup& env);

// Makes the resolver of the system's proxy settings (main chooses how they are asked).
using ProxyResolverMaker = std::function<std::shared_ptr<ProxyResolver>()>;

// The process's own environment, with the libcurl client and the desktop's shell. The client
// takes its proxies from `systemProxies()` unless ProxyFromVariables (then libcurl reads the
// variables itself, and systemProxies is not called).
Environment processEnvironment(const ProxyResolverMaker& systemProxies);

// How the program asks the user in `env`: the desktop's message box, or with a shell log
// (tests) a line "message TEXT" in the log and the answer PULTWACHT_SHELL_ANSWER gives.
MessageAsker askerFor(const Environment& env);

}  // namespace pultwacht
