#include "platform/logging_shell.h"

#include "util/file_system.h"

namespace pultwacht {

void LoggingShell::openPath(const std::string& target) {
  log("open", target);
}

void LoggingShell::revealFile(const std::string& path) {
  log("reveal", path);
}

void LoggingShell::showMessage(const std::string& text) {
  std::string oneLine;
  for (char c : text) oneLine += c == '\n' ? std::string("\\n") : std::string(1, c);
  log("message", oneLine);
}

void LoggingShell::log(const char* verb, const std::string& target) {
  MutexLock lock(mu_);
  // A line lost to a full disk is not worth stopping for: the log is the tests' view only.
  (void)appendToFile(path_, std::string(verb) + ' ' + target + '\n');
}

}  // namespace pultwacht
