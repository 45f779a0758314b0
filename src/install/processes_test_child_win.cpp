// The programs that install_test's process tests find and end on Windows, as copies under
// several names:
//   wait         stays until it is ended (at most a minute, so nothing lingers)
//   end PATH     ends the other copies of PATH and exits with how many ended
#include <windows.h>

#include <string>

#include "install/processes.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait") {
    Sleep(60000);
    return 0;
  }
  if (mode == "end" && argc > 2) return pultwacht::endOtherCopies(argv[2]);
  return 100;
}
