// The command line's standard streams: whether one is a terminal, so the command line can
// choose between a progress bar redrawn in place and plain lines for logs and pipes, and
// the set-up that makes the streams reach the user at all.
//
// On Windows the program is a window program with no console of its own. ConsoleStreams
// attaches it to the console of the program that started it when its streams lead nowhere,
// and makes text written as UTF-8 appear correctly: on a console as UTF-16 through
// WriteConsoleW (German umlauts and quotation marks whatever the console's code page), into
// a pipe or a file as the UTF-8 bytes themselves, unchanged. On Linux the streams are
// right as they are and ConsoleStreams does nothing.
//
// isTerminal: any thread. ConsoleStreams: one, made on the first thread at the start of
// main before anything is written; when it goes, everything written before has reached
// the console.
#pragma once

#include <cstdio>
#include <memory>

namespace pultwacht {

bool isTerminal(std::FILE* stream);

// Whether a question of the command line goes to its terminal before a message box. On
// Windows yes: a program started from a console was typed there, and the answer is typed
// there too. On Linux no: the desktop's box comes first, the terminal only without a display.
bool terminalBeforeWindows();

class ConsoleStreams {
 public:
  ConsoleStreams();
  ConsoleStreams(const ConsoleStreams&) = delete;
  ConsoleStreams& operator=(const ConsoleStreams&) = delete;
  ~ConsoleStreams();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pultwacht
