/*
 * Converts the system's own UTF-16 command line to UTF-8 arguments; a failed split gives an empty
 * list.
 */
#include <windows.h>
// The shell's headers build on windows.h.
#include <shellapi.h>

#include "platform/command_line.h"
#include "util/wide_text.h"

namespace pultwacht {

std::vector<std::string> commandLineArgs(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) return args;
  for (int i = 0; i < n; ++i) args.push_back(narrow(wide[i]));
  // One allocation holds pointers and strings alike.
  LocalFree(wide);
  return args;
}

}  // namespace pultwacht
