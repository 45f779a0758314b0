// The eject's words that both systems' ejectors share (declared in eject.h); here in the
// engine, beside the ejectors, rather than with the stick job.
#include <fmt/format.h>

#include <string>

#include "stick/eject.h"

namespace pultwacht {

std::string notEjectableMessage(const std::string& root) {
  return fmt::format("Unter {} ist kein Stick eingehängt, den das System auswerfen kann.", root);
}

std::string ejectNoAnswerMessage(const std::string& service) {
  return fmt::format("{} antwortet nicht; der Stick wurde nicht ausgeworfen.", service);
}

std::string ejectFailedMessage(const std::string& detail) {
  if (detail.empty()) return "Der Stick konnte nicht ausgeworfen werden.";
  return fmt::format("Der Stick konnte nicht ausgeworfen werden ({}).", detail);
}

}  // namespace pultwacht
