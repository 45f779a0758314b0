/*
 * Copies argv unchanged into strings, stopping at argc or the first null entry.
 */
#include "platform/command_line.h"

namespace pultwacht {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace pultwacht
