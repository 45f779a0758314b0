// The programs that install_test's process tests find and end on Windows, as copies under
// several names:
//   wait         stays until it is ended (at most a minute, so nothing lingers)
//   end PATH     ends the other copies of PATH and exits with how many ended
//   say TEXT     writes TEXT to its standard output and exits with 0
//   flood        writes 1 MiB to its standard output, then waits like "wait"
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "install/processes.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    Sleep(60000);
    return 0;
  }
  if (mode == "end" && argc > 2) return pultwacht::endOtherCopies(argv[2]);
  _setmode(_fileno(stdout), _O_BINARY);  // the bytes as written
  if (mode == "say" && argc > 2) return std::fputs(argv[2], stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  if (mode == "flood") {
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 16; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
    Sleep(60000);
    return 0;
  }
  return 100;
}
