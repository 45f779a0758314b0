// libzip's errors in German: libzip speaks English ("CRC error", "Not a zip archive"), and
// every message a user sees is German. The original stays beside it in parentheses for
// whoever helps the user.
//
// Pure functions; zipErrorText only reads the error it is given, so calls on different
// errors may run on any threads at once.
#pragma once

#include <zip.h>

#include <string>

namespace pultwacht {

// "<German sentence> (<libzip's text>)", e.g. "Prüfsumme falsch, die Daten sind beschädigt
// (CRC error)". An error that comes from the system carries the system's reason instead,
// in the words of systemErrorText (util/file_system.h): "Lesefehler: Ein-/Ausgabefehler
// (Input/output error)". A code this table does not know keeps libzip's text behind a
// German lead.
std::string zipErrorText(zip_error_t* error);

}  // namespace pultwacht
