/*
 * Picks the German sentence for an error in two stages. Unreachable sites and proxy logins are
 * answered first, since their wording has the proxy built in; the rest goes through sentenceOf,
 * and a proxy is then named in a sentence added behind.
 */
#include "app/friendly_error.h"

#include <algorithm>
#include <cctype>

#include "release/vendor.h"
#include "util/http.h"

namespace pultwacht {
namespace {

// A German sentence, with the untranslated text behind it for support.
std::string withDetail(std::string sentence, const std::string& detail) {
  // A detail equal to the sentence is dropped, so "Download unvollständig" is not repeated in
  // parentheses.
  if (!detail.empty() && detail != sentence) sentence += " (" + detail + ")";
  return sentence;
}

bool mentionsForbidden(const std::string& message) {
  std::string probe = message;
  // std::tolower is undefined for negative values, which the bytes of umlauts can be as plain
  // char, hence the unsigned parameter.
  std::transform(probe.begin(), probe.end(), probe.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return probe.find("forbidden") != std::string::npos;
}

// Starts with a space so callers can append it straight to a word; empty without a proxy.
std::string viaProxy(const Error& error) {
  return error.Proxy.empty() ? std::string() : " über den Proxy " + error.Proxy;
}

// The sentence without the proxy, for failures other than reaching the site.
std::string sentenceOf(const Error& error);

}  // namespace

std::string friendlyMessage(const Error& error) {
  // The NetFailure counts only together with this kind; a Refused error may carry the code of
  // Unreachable.
  const bool network = error.Kind == ErrorKind::Network;
  const NetFailure why = netFailure(error);

  if (network && why == NetFailure::Unreachable) {
    if (error.Proxy.empty())
      return std::string(kVendorDomain) + " ist nicht erreichbar. Bitte Internetverbindung prüfen.";
    return std::string(kVendorDomain) + " ist" + viaProxy(error) +
           " nicht erreichbar. Bitte Proxy-Einstellungen und Internetverbindung prüfen.";
  }
  if (network && why == NetFailure::ProxyAuth)
    return "Der Proxy" + (error.Proxy.empty() ? std::string() : " " + error.Proxy) +
           " verlangt eine Anmeldung mit Benutzername und Passwort, die Pultwacht nicht hat. Bitte die "
           "Proxy-Einstellungen des Systems prüfen.";
  std::string sentence = sentenceOf(error);
  if (!error.Proxy.empty()) sentence += " Die Verbindung lief" + viaProxy(error) + ".";
  return sentence;
}

namespace {

std::string sentenceOf(const Error& error) {
  const bool network = error.Kind == ErrorKind::Network;
  const NetFailure why = netFailure(error);
  // Must precede the return for other kinds, so that a Generic error mentioning "forbidden" is
  // also reworded.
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
    // These cases and codes outside the enumeration leave the switch for the general sentence
    // below. The first three do not get here from friendlyMessage, which handles them earlier, or
    // past the check for refusals.
    case NetFailure::Unreachable:  // handled above
    case NetFailure::ProxyAuth:
    case NetFailure::Refused:
    case NetFailure::Other:
      break;
  }
  return withDetail("Bei der Übertragung ist ein Netzwerkfehler aufgetreten.", error.Message);
}

}  // namespace

}  // namespace pultwacht
