#include "platform/terminal.h"

#include <unistd.h>

namespace pultwacht {

bool isTerminal(std::FILE* stream) {
  return stream && ::isatty(::fileno(stream)) == 1;
}

}  // namespace pultwacht
