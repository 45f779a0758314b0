/*
 * Turns the argument list into an Args value in a single pass from left to right. A word that
 * matches no switch and is not taken as a value or package key is kept in Unknown, so parsing
 * itself reports no error. The one state carried from word to word is whether package keys may
 * still follow.
 */
#include "main/args.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/proxy_helper.h"

namespace pultwacht {
namespace {

bool is(std::string_view arg, std::string_view sw) {
  // Only `arg` is folded, so `sw` must be given in lower case.
  return arg.size() == sw.size() && std::equal(arg.begin(), arg.end(), sw.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

Args parseArgs(int argc, const char* const* argv) {
  Args a;
  bool inKeys = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (is(arg, "--uninstall"))
      a.Uninstall = true;
    else if (is(arg, "--portable"))
      a.Portable = true;
    else if (is(arg, "--autostart"))
      a.Autostart = true;
    else if (is(arg, "--automation"))
      a.Automation = true;
    else if (is(arg, "--check"))
      a.Check = true;
    else if (is(arg, "--json"))
      a.Format = OutputFormat::AsJson;
    else if (is(arg, "--sticks"))
      a.Sticks = true;
    else if (is(arg, "--eject"))
      a.Eject = true;
    else if (is(arg, "--download")) {
      a.Download = true;
      inKeys = true;
      continue;
    } else if (is(arg, kProxyHelperSwitch)) {
      a.DesktopProxy = true;
      a.ProxyOrigins.assign(argv + i + 1, argv + argc);
      break;
    } else if (is(arg, "--to-stick") && i + 1 < argc) {
      a.ToStick = argv[++i];
    } else if (inKeys && !arg.starts_with("--")) {
      a.Keys.emplace_back(arg);
      continue;
    } else {
      a.Unknown.emplace_back(arg);
    }
    // Whatever gets here closes the key list: in "--download a --json b", a is a key and b goes to
    // Unknown.
    inKeys = false;
  }
  return a;
}

}  // namespace pultwacht
