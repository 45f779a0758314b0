/*
 * Checks friendlyMessage against exact sentences, with tables of an error and the text wanted for
 * it. One table covers errors without a proxy, the other the wording once a proxy is involved. Two
 * small helpers build the errors, and since the function depends on its argument alone, the rows
 * are independent and can be added in any order.
 */
#include "app/friendly_error.h"

#include <gtest/gtest.h>

#include "util/http.h"

namespace pultwacht {
namespace {

// Builds a network error the way friendlyMessage reads it, with the NetFailure stored as the
// integer code. Proxy stays empty, so these rows expect no mention of one.
Error net(NetFailure why, const char* message) {
  return Error{ErrorKind::Network, message, static_cast<int>(why)};
}

// Several rows pin which rule wins. ErrorKind::Refused beats a code of Unreachable, and
// "Forbidden" in the message beats ConnectionLost, so both give the refusal. The 503 row is not a
// network error, so its message passes unchanged. Incomplete appears twice: a message equal to the
// sentence adds nothing, while a different one follows in parentheses. Stalled drops its message
// altogether, and an empty message leaves the general sentence without parentheses.
TEST(FriendlyErr, WordsEveryFailureInGerman) {
  const std::string unreachable = "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.";
  const std::string refused = "Der Server hat den Download abgelehnt.";
  // Each row pairs the error with the complete sentence, so a change to punctuation or to the
  // added detail fails too.
  struct Case {
    Error error;
    std::string want;
  } cases[] = {
      // The three cases from before, unchanged.
      {net(NetFailure::Unreachable, "Could not resolve host: www.malighting.com"), unreachable},
      {net(NetFailure::Unreachable, "Timeout was reached"), unreachable},
      {net(NetFailure::Refused, "Access denied: 403"), refused},
      {Error{ErrorKind::Refused, "CONNECT tunnel failed, response 403",
             static_cast<int>(NetFailure::Unreachable)},
       refused},
      {Error{ErrorKind::Generic, "Request FORBIDDEN by policy", 0}, refused},
      {net(NetFailure::ConnectionLost, "Proxy says Forbidden"), refused},
      {Error{ErrorKind::HttpStatus, "malighting.com antwortet mit Fehler 503", 503},
       "malighting.com antwortet mit Fehler 503"},
      {Error{ErrorKind::InvalidInput, "Datei ist zu klein", 0}, "Datei ist zu klein"},
      {Error{ErrorKind::Generic, "Mixed Case Text", 0}, "Mixed Case Text"},
      {Error{ErrorKind::Cancelled, "Vorgang abgebrochen", 0}, "Vorgang abgebrochen"},
      // libcurl's English words get German ones, the English kept for support.
      {net(NetFailure::NothingReceived, "Empty reply from server"),
       "Der Server hat nichts gesendet. (Empty reply from server)"},
      {net(NetFailure::ConnectionLost, "Failure when receiving data from the peer: Connection reset by peer"),
       "Die Verbindung zum Server ist abgebrochen. (Failure when receiving data from the peer: Connection "
       "reset by peer)"},
      {net(NetFailure::Redirect, "Number of redirects hit maximum amount"),
       "Der Server leitet auf eine unzulässige Adresse oder zu oft weiter. (Number of redirects hit maximum "
       "amount)"},
      {net(NetFailure::Redirect, "Unsupported protocol: Protocol \"file\" not supported"),
       "Der Server leitet auf eine unzulässige Adresse oder zu oft weiter. (Unsupported protocol: Protocol "
       "\"file\" not supported)"},
      {net(NetFailure::Tls, "SSL peer certificate or SSH remote key was not OK"),
       "Keine sichere Verbindung zum Server möglich: Zertifikat oder Verschlüsselung nicht in Ordnung. (SSL "
       "peer certificate or SSH remote key was not OK)"},
      {net(NetFailure::Incomplete, "Download unvollständig"), "Download unvollständig"},
      {net(NetFailure::Incomplete, "Transferred a partial file"),
       "Download unvollständig (Transferred a partial file)"},
      {net(NetFailure::Stalled, "Seit 120000 ms kommen keine Daten an"),
       "Download hängt: seit 2 Minuten kommen keine Daten an."},
      {net(NetFailure::TooLarge, "Die Download-Seite von malighting.com ist zu groß (über 32 MiB)."),
       "Die Download-Seite von malighting.com ist zu groß (über 32 MiB)."},
      {net(NetFailure::Other, "Weird server reply"),
       "Bei der Übertragung ist ein Netzwerkfehler aufgetreten. (Weird server reply)"},
      {net(NetFailure::Other, ""), "Bei der Übertragung ist ein Netzwerkfehler aufgetreten."},
      // A code from outside the enumeration is an unknown network failure, not a crash.
      {Error{ErrorKind::Network, "Something new", 99},
       "Bei der Übertragung ist ein Netzwerkfehler aufgetreten. (Something new)"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed message tells which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(friendlyMessage(c.error), c.want) << c.error.Message;
}

// Takes the error by value and returns the changed copy, so it can wrap net() or a plain Error
// inside a table row.
Error viaProxy(Error e, const char* proxy) {
  e.Proxy = proxy;
  return e;
}

// Covers the three places a proxy can appear: inside the sentence for Unreachable, as the subject
// for ProxyAuth, and in a sentence of its own after the others. In the last row that sentence
// comes after the parentheses: "Der Server hat nichts gesendet.", then the English detail, then
// "Die Verbindung lief über den Proxy p:1."
TEST(FriendlyErr, NamesTheProxyAFailureWentThrough) {
  struct Case {
    Error error;
    std::string want;
  } cases[] = {
      {viaProxy(net(NetFailure::Unreachable, "Couldn't connect to server"), "proxy.example:3128"),
       "malighting.com ist über den Proxy proxy.example:3128 nicht erreichbar. Bitte Proxy-Einstellungen und "
       "Internetverbindung prüfen."},
      {viaProxy(net(NetFailure::ProxyAuth, "Proxy Authentication Required"), "proxy.example:3128"),
       "Der Proxy proxy.example:3128 verlangt eine Anmeldung mit Benutzername und Passwort, die Pultwacht "
       "nicht "
       "hat. Bitte die Proxy-Einstellungen des Systems prüfen."},
      // A proxy from the variables is not known by name; the sentence says so without one.
      {net(NetFailure::ProxyAuth, "CONNECT tunnel failed, response 407"),
       "Der Proxy verlangt eine Anmeldung mit Benutzername und Passwort, die Pultwacht nicht hat. Bitte die "
       "Proxy-Einstellungen des Systems prüfen."},
      {viaProxy(Error{ErrorKind::Refused, "CONNECT tunnel failed, response 403", 0}, "10.0.0.1:8080"),
       "Der Server hat den Download abgelehnt. Die Verbindung lief über den Proxy 10.0.0.1:8080."},
      {viaProxy(net(NetFailure::NothingReceived, "Empty reply from server"), "p:1"),
       "Der Server hat nichts gesendet. (Empty reply from server) Die Verbindung lief über den Proxy p:1."},
  };
  // Compares the whole text, so the spaces around the proxy's name and the full stop after it are
  // checked as well.
  for (const Case& c : cases) EXPECT_EQ(friendlyMessage(c.error), c.want) << c.error.Message;
}

}  // namespace
}  // namespace pultwacht
