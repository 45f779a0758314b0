#include "platform/logging_shell.h"

#include <fstream>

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
  std::ofstream out(path_, std::ios::app);
  out << verb << ' ' << target << '\n';
}

}  // namespace pultwacht
