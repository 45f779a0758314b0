// libzip's errors in German: libzip speaks English ("CRC error", "Not a zip archive"), and
// every message a user sees is German. The original stays beside it in parentheses for
// whoever helps the user.
//
// Part of the ZIP reader (zip_reader.h), which hands its errors out in these words; the codes
// are libzip's (ZIP_ER_*), taken as plain numbers so that nothing outside the reader needs
// libzip's header. A pure function, safe from any thread.
#pragma once

#include <string>

namespace pultwacht {

// The error of libzip's code `zipCode` with its detail `systemCode` (an errno value where
// libzip says the system failed, zlib's code for a damaged deflate stream, else 0):
// "<German sentence> (<libzip's text>)", e.g. "Prüfsumme falsch, die Daten sind beschädigt
// (CRC error)". An error that comes from the system carries the system's reason instead,
// in the words of systemErrorText (util/file_system.h): "Lesefehler: Ein-/Ausgabefehler
// (Input/output error)". A code this table does not know keeps libzip's text behind a
// German lead.
std::string zipErrorText(int zipCode, int systemCode = 0);

}  // namespace pultwacht
