#include "app/friendly_error.h"

#include <algorithm>
#include <cctype>

#include "release/vendor.h"
#include "util/http.h"

namespace pultwacht {
namespace {

// A German sentence, with the untranslated text behind it for support.
std::string withDetail(std::string sentence, const std::string& detail) {
  if (!detail.empty() && detail != sentence) sentence += " (" + detail + ")";
  return sentence;
}

bool mentionsForbidden(const std::string& message) {
  std::string probe = message;
  std::transform(probe.begin(), probe.end(), probe.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return probe.find("forbidden") != std::string::npos;
}

}  // namespace

std::string friendlyMessage(const Error& error) {
  const bool network = error.Kind == ErrorKind::Network;
  const NetFailure why = netFailure(error);

  if (network && why == NetFailure::Unreachable)
    return std::string(kVendorDomain) + " ist nicht erreichbar. Bitte Internetverbindung prüfen.";
  if ((network && why == NetFailure::Refused) || error.Kind == ErrorKind::Refused ||
      mentionsForbidden(error.Message))
    return "Der Server hat den Download abgelehnt.";
  if (!network) return error.Message;

  switch (why) {
    case NetFailure::NothingReceived:
      return withDetail("Der Server hat nichts gesendet.", error.Message);
    case NetFailure::ConnectionLost:
      return withDetail("Die Verbindung zum Server ist abgebrochen.", error.Message);
    case NetFailure::Redirect:
      return withDetail("Der Server leitet auf eine unzulässige Adresse oder zu oft weiter.", error.Message);
    case NetFailure::Tls:
      return withDetail(
          "Keine sichere Verbindung zum Server möglich: Zertifikat oder Verschlüsselung nicht in Ordnung.",
          error.Message);
    case NetFailure::Incomplete:
      return withDetail("Download unvollständig", error.Message);
    case NetFailure::Stalled:
      return "Download hängt: seit 2 Minuten kommen keine Daten an.";
    case NetFailure::TooLarge:
      return error.Message;
    case NetFailure::Unreachable:  // handled above
    case NetFailure::Refused:
    case NetFailure::Other:
      break;
  }
  return withDetail("Bei der Übertragung ist ein Netzwerkfehler aufgetreten.", error.Message);
}

}  // namespace pultwacht
