// Whether an output stream is a terminal, so the command line can choose between a
// progress bar redrawn in place and plain lines for logs and pipes. Any thread.
#pragma once

#include <cstdio>

namespace pultwacht {

bool isTerminal(std::FILE* stream);

}  // namespace pultwacht
