// The command line. The program path is never examined; a switch counts only as a whole
// argument, in any letter case ("--AUTOSTART" counts, "--autostart=1" does not).
// Plain value, parsed once on the start-up thread.
#pragma once

#include <string>
#include <vector>

#include "app/cli.h"

namespace pultwacht {

struct Args {
  bool Uninstall = false;
  bool Portable = false;
  bool Autostart = false;
  bool Automation = false;  // window in WebKit's automation mode, for end-to-end tests
  // Command-line front end for scripts and headless use.
  bool Check = false;
  bool Download = false;
  bool Sticks = false;
  std::string ToStick;  // root of the stick for --to-stick
  bool Eject = false;   // --eject: the stick is ejected after --to-stick
  OutputFormat Format = OutputFormat::AsTable;
  std::vector<std::string> Keys;  // package keys after --download
  // The hidden --desktop-proxy (platform/proxy_helper.h) and the origins after it, taken as
  // they are; the helper checks them.
  bool DesktopProxy = false;
  std::vector<std::string> ProxyOrigins;
  std::vector<std::string> Unknown;
};

Args parseArgs(int argc, const char* const* argv);

}  // namespace pultwacht
