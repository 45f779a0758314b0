// The German sentence the user sees for an error.
//
// Failures of the network get sentences of their own, since the client keeps libcurl's
// English words in Error::Message; the English text follows in parentheses where it helps
// whoever supports the user. All other messages are German already and pass unchanged.
// A pure function: safe from any thread.
#pragma once

#include <string>

#include "util/error.h"

namespace pultwacht {

// Unreachable:      "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen."
// Refused (as a NetFailure or as ErrorKind::Refused, e.g. a proxy's 403 to CONNECT), or
// "forbidden" in the message in any letter case:
//                   "Der Server hat den Download abgelehnt."
// ProxyAuth:        "Der Proxy proxy.example:3128 verlangt eine Anmeldung …"
// Stalled:          "Download hängt: seit 2 Minuten kommen keine Daten an."
// Incomplete:       "Download unvollständig", the client's text in parentheses if different
// NothingReceived, ConnectionLost, Redirect, Tls, Other network failures: a sentence of
//                   their own, the client's text in parentheses
// TooLarge:         the message itself; it is written, in German, where the limit is set
// anything else:    the message itself
// A failure that went through a proxy (Error::Proxy) names it: "malighting.com ist über den
// Proxy proxy.example:3128 nicht erreichbar. …", the other sentences followed by "Die
// Verbindung lief über den Proxy proxy.example:3128."
std::string friendlyMessage(const Error& error);

}  // namespace pultwacht
