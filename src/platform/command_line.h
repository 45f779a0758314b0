// The process's command line as UTF-8 arguments, the program path first.
//
// On Linux that is argv as the program got it. On Windows the C library's argv is in the
// ANSI code page, which loses every character outside it ("Jürgen" may survive, "Łódź" does
// not): the arguments are split from the UTF-16 command line (GetCommandLineW,
// CommandLineToArgvW) instead and turned into UTF-8. Start-up thread; a plain value.
#pragma once

#include <string>
#include <vector>

namespace pultwacht {

std::vector<std::string> commandLineArgs(int argc, char** argv);

}  // namespace pultwacht
