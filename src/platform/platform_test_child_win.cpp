// The second process of platform_test on Windows:
//   lock NAME   takes the instance lock NAME and ends with the InstanceLock value as its code
//   say         writes German text through the console streams to standard output and
//               error, and whether each is a terminal
//   args …      writes its arguments as commandLineArgs gives them, one a line
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/instance_lock.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  using namespace pultwacht;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "lock" && argc > 2) return static_cast<int>(acquireInstanceLock(argv[2]));
  if (mode == "say") {
    ConsoleStreams streams;
    std::fprintf(stdout, "Größe: „Jürgen Groß“ – 10 %% fertig\nterminal=%d\n", isTerminal(stdout) ? 1 : 0);
    std::fprintf(stderr, "Überprüfung fehlgeschlagen\n");
    return 0;
  }
  if (mode == "args") {
    ConsoleStreams streams;
    const std::vector<std::string> args = commandLineArgs(argc, argv);
    for (size_t i = 2; i < args.size(); ++i) std::fprintf(stdout, "%s\n", args[i].c_str());
    return 0;
  }
  return 2;
}
