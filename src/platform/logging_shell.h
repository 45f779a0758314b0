// A Shell that only writes what it was asked to do into a log file, one line per call
// ("open <path>", "reveal <path>", "message <text with \n for line breaks>"): what the
// end-to-end tests and a start with a desktop log use instead of the real desktop.
//
// Safe from any thread: appends are serialised, so lines of concurrent calls never mix.
#pragma once

#include <string>

#include "platform/shell.h"
#include "util/mutex.h"

namespace pultwacht {

class LoggingShell final : public Shell {
 public:
  explicit LoggingShell(std::string path) : path_(std::move(path)) {}
  void openPath(const std::string& target) override;
  void revealFile(const std::string& path) override;
  void showMessage(const std::string& text) override;

 private:
  void log(const char* verb, const std::string& target);
  std::string path_;
  Mutex mu_;  // one line at a time in the log
};

}  // namespace pultwacht
