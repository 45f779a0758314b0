#include <unistd.h>

#include "platform/terminal.h"

namespace pultwacht {

bool isTerminal(std::FILE* stream) {
  return stream && ::isatty(::fileno(stream)) == 1;
}

// A Linux program inherits working streams; there is nothing to set up.
struct ConsoleStreams::Impl {};

ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

bool terminalBeforeWindows() {
  return false;
}

}  // namespace pultwacht
